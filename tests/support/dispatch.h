// Calls the real dispatcher the way the page does: a name and JSON argument text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/services.h"
#include "support/db_fixture.h"
#include "support/fake_platform.h"

namespace quorvel::test {

struct Answer {
    bool handled = false;
    bool ok = false;
    Json value;  // the result, or the rejection value (a JSON string)
    std::string text() const {
        return value.is_string() ? value.get<std::string>() : dump_json(value);
    }
};

// Invokes `name` and waits up to 30 s for the answer, which an asynchronous
// command gives from another thread.
inline Answer call_and_wait(app::Dispatcher& dispatcher, std::string_view name,
                            const Json* args = nullptr) {
    auto done = std::make_shared<std::promise<app::CommandReply>>();
    Answer a;
    a.handled = dispatcher.invoke(app::CommandCall{name, args},
                                  [done](app::CommandReply r) { done->set_value(r); });
    auto reply = done->get_future();
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << name << " gave no answer";
        return a;
    }
    app::CommandReply r = reply.get();
    a.ok = r.ok;
    a.value = Json::parse(r.body);
    return a;
}

class DispatchTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        state_ = std::make_unique<app::AppState>(db_);
        dispatcher_ = std::make_unique<app::Dispatcher>(env(), app::command_table());
    }
    void TearDown() override { dispatcher_.reset(); }

    // The environment the page's calls run in, with this fixture's services.
    app::CommandEnv env() {
        app::CommandEnv e{*state_, platform_.facilities};
        e.services = &services_;
        return e;
    }

    // A synchronous call; `args` is JSON text, or empty for a call without arguments.
    Answer call(std::string_view name, const std::string& args = "") {
        Answer a;
        std::optional<Json> parsed;
        if (!args.empty()) parsed = Json::parse(args);
        int replies = 0;
        a.handled = dispatcher_->invoke(app::CommandCall{name, parsed ? &*parsed : nullptr},
                                        [&](app::CommandReply r) {
                                            ++replies;
                                            a.ok = r.ok;
                                            a.value = Json::parse(r.body);
                                        });
        EXPECT_EQ(replies, a.handled ? 1 : 0) << name;
        return a;
    }

    Answer ok(std::string_view name, const std::string& args = "") {
        Answer a = call(name, args);
        EXPECT_TRUE(a.handled && a.ok) << name << " " << args << " -> " << a.text();
        return a;
    }

    FakePlatform platform_;
    app::Services services_;
    std::unique_ptr<app::AppState> state_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace quorvel::test
