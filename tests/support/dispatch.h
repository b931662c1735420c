// Calls the real dispatcher the way the page does: a name and JSON argument text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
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

// Invokes `name` and waits up to 30 s for the answer, which a command that
// runs off the caller's thread gives from a worker. An unknown name answers
// nothing and is not waited for.
inline Answer call_and_wait(app::Dispatcher& dispatcher, std::string_view name,
                            const Json* args = nullptr) {
    struct Replies {
        std::mutex mu;
        std::condition_variable cv;
        int count = 0;
        app::CommandReply first;
    };
    auto replies = std::make_shared<Replies>();
    Answer a;
    a.handled = dispatcher.invoke(app::CommandCall{name, args}, [replies](app::CommandReply r) {
        std::lock_guard lock(replies->mu);
        if (replies->count++ == 0) replies->first = std::move(r);
        replies->cv.notify_all();
    });
    std::unique_lock lock(replies->mu);
    if (!a.handled) {
        EXPECT_EQ(replies->count, 0) << name << " was answered though not handled";
        return a;
    }
    if (!replies->cv.wait_for(lock, std::chrono::seconds(30), [&] { return replies->count > 0; })) {
        ADD_FAILURE() << name << " gave no answer";
        return a;
    }
    EXPECT_EQ(replies->count, 1) << name << " was answered more than once";
    a.ok = replies->first.ok;
    a.value = Json::parse(replies->first.body);
    return a;
}

class DispatchTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        state_ = std::make_unique<app::AppState>(db_);
        // As the program does: every write reaches the services' caches.
        services_.follow_changes(db_, {});
        dispatcher_ = std::make_unique<app::Dispatcher>(env(), app::command_table());
    }
    void TearDown() override { dispatcher_.reset(); }

    // The environment the page's calls run in, with this fixture's services.
    app::CommandEnv env() { return app::CommandEnv{*state_, platform_.facilities, services_}; }

    // A call, answered at once or from a worker; `args` is JSON text, or empty
    // for a call without arguments.
    Answer call(std::string_view name, const std::string& args = "") {
        std::optional<Json> parsed;
        if (!args.empty()) parsed = Json::parse(args);
        return call_and_wait(*dispatcher_, name, parsed ? &*parsed : nullptr);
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
