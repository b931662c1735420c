// The desktop shell on GTK 3 with WebKitGTK: the window `main` and its web
// view, the page's scheme and bridge, the tray, one instance per user, start
// at log-on, notifications, the URL opener and the file dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/desktop.h"

namespace quorvel::shell {

// Runs `fn` on the main loop's thread: at once when already there.
void on_main_thread(std::function<void()> fn);

inline constexpr std::string_view kScheme = "quorvel";
inline constexpr std::string_view kOrigin = "quorvel://localhost";

class GtkMainWindow final : public Window {
  public:
    GtkMainWindow(GtkWidget* window, WebKitWebView* view, GtkCssProvider* css)
        : window_(window), view_(view), css_(css) {}

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<bool> is_visible() override;
    Result<void> set_background_color(Rgba colour) override;
    Result<void> set_webview_background_color(Rgba colour) override;
    Result<void> set_theme(std::optional<WindowTheme> theme) override;

    // The tokens a second launch was given by the desktop, for the next
    // set_focus() to ask the focus with; empty ones are passed over.
    void use_launch_tokens(const std::string& activation_token, const std::string& startup_id);

    WebKitWebView* view() const { return view_; }

  private:
    GtkWidget* window_;
    WebKitWebView* view_;
    GtkCssProvider* css_;
};

class GtkShell final : public DesktopShell, public PluginHost {
  public:
    GtkShell(int argc, char** argv);
    ~GtkShell() override;

    // Shell
    Window* main_window() override { return window_.get(); }
    Result<void> emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;
    Result<void> register_autostart(std::vector<std::string> args) override;
    Autostart* autostart() override { return autostart_.get(); }
    Result<void> open_url(std::string_view url) override;
    Result<void> create_tray_menu(const std::vector<MenuItem>& items) override;
    Result<void> create_tray_icon(TrayIconOptions options) override;
    std::optional<bool> prefers_light_theme() override;
    Result<void> show_background_notice(const std::string& title, const std::string& body) override;
    void after_first_paint(std::function<Result<void>()> step) override;

    // DesktopShell
    void add_plugin(Plugin plugin) override { plugins_.insert(plugin); }
    void set_second_instance_handler(SecondInstanceFn fn) override {
        second_instance_ = std::move(fn);
    }
    void set_setup_hook(SetupFn fn) override { setup_ = std::move(fn); }
    void set_window_closed_handler(WindowClosedFn fn) override { window_closed_ = std::move(fn); }
    void set_command_handler(CommandSink& commands) override { commands_ = &commands; }
    Result<int> run(const AppContext& context) override;
    // A message window of its own, before the main one exists.
    std::optional<size_t> ask_plainly(const PlainQuestion& question) override;
    void show_page(std::string page) override;

    // PluginHost
    bool notification_permission_granted() override;
    Result<void> show_notification(const std::string& title, const std::string& body) override;
    void open_file_dialog(const Json& options, std::function<void(Json)> done) override;

  private:
    void build_tray_menu(const std::vector<MenuItem>& items);
    Result<void> create_main_window();
    // Launched by the start-at-log-on entry, which passes --autostart.
    bool started_at_log_on() const;
    void deliver_event(const std::string& event, const Json& payload);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    // Hands the page asked for last to the loaded page's navigation.
    void deliver_page();
    static gboolean on_instance_socket(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
    // A message window of its own, for a notice no notification service can show.
    void show_message_window(const std::string& title, const std::string& body);
    // The window has drawn (or will not): the steps waiting for that may run.
    void first_paint_done();
    static gboolean on_first_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean run_after_paint_step(gpointer self);

    int argc_;
    char** argv_;
    std::set<Plugin> plugins_;
    SecondInstanceFn second_instance_;
    SetupFn setup_;
    WindowClosedFn window_closed_;
    CommandSink* commands_ = nullptr;
    const AppContext* context_ = nullptr;
    std::unique_ptr<Bridge> bridge_;
    std::string token_;
    std::unique_ptr<GtkMainWindow> window_;
    std::unique_ptr<XdgAutostart> autostart_;
    platform::InstanceLock instance_;
    bool notifications_ready_ = false;
    GtkWidget* tray_menu_ = nullptr;
    GObject* indicator_ = nullptr;
    TrayIconOptions tray_;
    int exit_code_ = 0;
    bool loop_running_ = false;
    std::deque<std::function<Result<void>()>> after_paint_;
    bool painted_ = false;
    guint after_paint_source_ = 0;
    guint paint_timeout_ = 0;
    gulong first_draw_handler_ = 0;
    std::optional<AppError> after_paint_failure_;
    // The navigation's label of the page to show once the page has loaded.
    std::optional<std::string> pending_page_;
    bool page_loaded_ = false;
};

}  // namespace quorvel::shell
