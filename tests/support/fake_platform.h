// Scripted platform facilities for the application core's tests.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/facilities.h"
#include "support/fake_processes.h"

namespace quorvel::test {

// Records every focus-assist request in order and answers `succeed`, which a test sets to false to
// script a refusal.
class FakeNotificationSettings final : public platform::NotificationSettings {
  public:
    bool set_focus_assist(bool enabled) override {
        calls.push_back(enabled);
        return succeed;
    }
    bool succeed = true;
    std::vector<bool> calls;
};

// Answers whatever `folder` holds; left empty, it reports that there is no data folder.
class FakeWebViewData final : public platform::WebViewData {
  public:
    std::optional<std::filesystem::path> data_folder() override { return folder; }
    std::optional<std::filesystem::path> folder;
};

// Hands back the sample and status the test set; `notify` keeps the last change callback so a test
// can fire it by hand.
class FakeForeground final : public platform::ForegroundReader {
  public:
    std::optional<platform::ForegroundSample> sample() override { return current; }
    platform::ForegroundStatus status() const override { return current_status; }
    void on_change(std::function<void()> changed) override { notify = std::move(changed); }
    std::optional<platform::ForegroundSample> current;
    platform::ForegroundStatus current_status;
    std::function<void()> notify;
};

class FakePresence final : public platform::PresenceReader {
  public:
    // Only stores what the core asked for, so a test can check it; it changes nothing else.
    void configure(bool only_present, std::chrono::milliseconds after) override {
        count_only_present = only_present;
        away_after = after;
    }
    // While `count_only_present` is false, absence is reported as None whatever `current` holds.
    platform::Absence absence() const override {
        return count_only_present ? current : platform::Absence::None;
    }
    std::string source_names() const override { return sources; }
    // Keeps only the latest callback; a later registration replaces the earlier one.
    void on_change(std::function<void()> changed) override { notify = std::move(changed); }
    platform::Absence current = platform::Absence::None;
    bool count_only_present = true;
    std::chrono::milliseconds away_after{0};
    std::string sources;
    std::function<void()> notify;
};

// Facilities made of fakes; the raw pointers stay valid for the facilities' lifetime.
struct FakePlatform {
    // Each raw pointer is taken with get() before its unique_ptr moves into `facilities`, because
    // after the move the local pointer is empty.
    FakePlatform() {
        auto n = std::make_unique<FakeNotificationSettings>();
        auto w = std::make_unique<FakeWebViewData>();
        auto f = std::make_unique<FakeForeground>();
        auto p = std::make_unique<FakeProcessTable>();
        auto a = std::make_unique<FakePresence>();
        presence = a.get();
        facilities.presence = std::move(a);
        processes = p.get();
        facilities.processes = std::move(p);
        notifications = n.get();
        webview = w.get();
        foreground = f.get();
        facilities.notifications = std::move(n);
        facilities.webview_data = std::move(w);
        facilities.foreground = std::move(f);
    }
    // Owns the fakes that the pointers below point into, so replacing a member of `facilities`
    // leaves the matching pointer dangling.
    platform::Facilities facilities;
    FakeNotificationSettings* notifications;
    FakeWebViewData* webview;
    FakeForeground* foreground;
    FakeProcessTable* processes;
    FakePresence* presence;
};

}  // namespace quorvel::test
