// The page's road to the backend: program commands go to the command sink; the
// shell's own plugin commands ("plugin:NAME|COMMAND") are checked against the
// window's grants first. Also keeps the page's event subscriptions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.h"
#include "shell/shell.h"

namespace quorvel::shell {

// The toolkit's side of the plugin commands the page uses.
class PluginHost {
  public:
    virtual ~PluginHost() = default;
    virtual bool notification_permission_granted() = 0;
    virtual Result<void> show_notification(const std::string& title, const std::string& body) = 0;
    // Answers the chosen path (or list of paths), or null when cancelled.
    virtual void open_file_dialog(const Json& options, std::function<void(Json)> done) = 0;
    virtual Result<void> open_url(std::string_view url) = 0;
};

// The page's subscriptions to app-wide events, by subscription id.
class EventSubscriptions {
  public:
    static bool valid_event_name(std::string_view event);
    int64_t listen(std::string event);
    void unlisten(int64_t id);
    std::vector<int64_t> listeners_of(std::string_view event) const;
    // A new page starts with none.
    void clear();

  private:
    mutable std::mutex mu_;
    int64_t next_id_ = 1;
    std::map<int64_t, std::string> by_id_;
};

class Bridge {
  public:
    // The name and version are what the page's "app" plugin commands answer.
    Bridge(CommandSink& commands, PluginHost& host, const Permissions& permissions,
           std::string app_name, std::string app_version);

    // Answers the call through `reply` exactly once, at once or later from
    // another thread; the caller takes the answer to where it belongs.
    void invoke(std::string_view command, const Json* args, ReplyFn reply);

    EventSubscriptions& subscriptions() { return subscriptions_; }
    const std::string& app_name() const { return app_name_; }
    const std::string& app_version() const { return app_version_; }

    // True the first time only: a desktop without a notification service fails
    // every notice, and the page shows them itself; the log says so once.
    bool first_notice_failure() { return !notice_failed_.exchange(true); }

    static std::string not_found_text(std::string_view command);
    static std::string not_allowed_text(std::string_view command);

  private:
    void invoke_plugin(std::string_view command, const Json* args, ReplyFn& reply);

    CommandSink& commands_;
    PluginHost& host_;
    const Permissions& permissions_;
    std::string app_name_;
    std::string app_version_;
    EventSubscriptions subscriptions_;
    std::atomic<bool> notice_failed_{false};
};

// The envelope the page script unwraps: {"ok": true|false, "value": ...}.
std::string reply_envelope(const CommandReply& reply);

// The script that delivers one event to the listed subscriptions in the page.
std::string event_delivery_script(std::string_view event, const Json& payload,
                                  const std::vector<int64_t>& ids);

}  // namespace quorvel::shell
