/*
 * Exercises the command dispatcher with a small table of its own: bodies that echo every argument
 * type, fail, throw, wait on a gate, block on a FIFO read, or append to a shared notes list.
 * MechanismTest builds a Dispatcher over that table, and its call() parses the args, invokes the
 * command and parses the reply body. The tests pin argument decoding and its exact error texts,
 * whole-name matching, and the run modes. Worker bodies answer later without holding the caller,
 * and Ordered bodies run one at a time in arrival order. Separate tests check reply_once and that
 * the built command manifest matches command_table().
 */
#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "support/built.h"
#include "support/dispatch.h"
#include "support/small_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

// Bodies of a small table that exercises every argument type.
Json echo_types(int64_t n, std::optional<int64_t> maybe_n, std::string s,
                std::optional<std::string> maybe_s, bool b, std::vector<std::string> list) {
    // json_or_null turns an empty optional into JSON null, so an absent and an explicitly null
    // optional argument both echo as null.
    return Json{{"n", n}, {"maybe_n", json_or_null(maybe_n)},
                {"s", s}, {"maybe_s", json_or_null(maybe_s)},
                {"b", b}, {"list", list}};
}
// Returns an error Result, which the dispatcher answers as not-ok with the error's display text.
Result<int64_t> fails() {
    return AppError::not_found("thing 7");
}
// Throws, so the dispatcher's exception path is what answers this command.
int64_t throws() {
    throw std::runtime_error("boom");
}

// A gate shared with waits_for_gate: its body blocks until a test sets g_gate_open and notifies.
// Being global, the flag must be reset before each use.
std::mutex g_gate_mu;
std::condition_variable g_gate_cv;
bool g_gate_open = false;
std::string waits_for_gate(std::string domain) {
    std::unique_lock lock(g_gate_mu);
    // The predicate form covers spurious wakeups and a notify that arrives before the wait starts.
    g_gate_cv.wait(lock, [] { return g_gate_open; });
    return domain;
}

// Bodies that run off the caller's thread and note, in order, what they did.
std::mutex g_notes_mu;
std::vector<std::string> g_notes;
// Appends under the lock because Worker and Ordered bodies call this from pool threads while the
// test thread reads notes().
std::string note(std::string text) {
    std::lock_guard lock(g_notes_mu);
    g_notes.push_back(text);
    return text;
}
// Returns a copy taken under the lock, so callers compare a stable snapshot.
std::vector<std::string> notes() {
    std::lock_guard lock(g_notes_mu);
    return g_notes;
}
// Opening a FIFO waits for a writer: a stand-in for any read that takes long.
// A stream on purpose: the program's reader refuses a FIFO without waiting.
std::string read_fifo(std::string path) {
    std::string line;
    // Opening the FIFO blocks until a writer opens it, and then one line is read. The line read is
    // noted, so its place among other notes shows when the read finished.
    std::getline(std::ifstream(path), line);
    return note(line);
}

std::vector<CommandEntry> test_table() {
    std::vector<CommandEntry> t;
    // Argument names are listed in the order of echo_types' parameters and are camelCase (maybeN,
    // maybeS), while the echoed keys are snake_case. The echo therefore shows which argument
    // filled which parameter.
    t.push_back(command<&echo_types>("echo_types", {"n", "maybeN", "s", "maybeS", "b", "list"}));
    t.push_back(command<&fails>("fails", {}));
    t.push_back(command<&throws>("throws", {}));
    // Runs as Worker so its blocking wait happens off the invoking thread.
    t.push_back(command<&waits_for_gate>("waits_for_gate", {"domain"}, Runs::Worker));
    // The same bodies are registered once per run mode, so Worker and Ordered behaviour can be
    // compared on identical work.
    t.push_back(command<&read_fifo>("read_fifo_worker", {"path"}, Runs::Worker));
    t.push_back(command<&read_fifo>("read_fifo_ordered", {"path"}, Runs::Ordered));
    t.push_back(command<&note>("note_worker", {"text"}, Runs::Worker));
    t.push_back(command<&note>("note_ordered", {"text"}, Runs::Ordered));
    return t;
}

class MechanismTest : public ::testing::Test {
  protected:
    // table_ is declared before dispatcher_, so it is filled before the dispatcher is built from
    // it; reordering the members would hand the dispatcher a vector not yet constructed.
    MechanismTest() : table_(test_table()) {}

    // The reply lambda writes into the local `a` by reference, so this helper only suits commands
    // that answer before invoke returns. handled is invoke's own result, which is false for an
    // unknown name.
    test::Answer call(std::string_view name, const std::string& args) {
        test::Answer a;
        Json parsed = Json::parse(args);
        a.handled = dispatcher_.invoke(CommandCall{name, &parsed}, [&](CommandReply r) {
            a.ok = r.ok;
            a.value = Json::parse(r.body);
        });
        return a;
    }

    std::vector<CommandEntry> table_;
    AppState state_{nullptr};
    test::FakePlatform platform_;
    Services services_;
    Dispatcher dispatcher_{CommandEnv{state_, platform_.facilities, services_}, table_};
};

// Only the required keys; maybeN and maybeS are left out and echo as null.
constexpr const char* kGood = R"({"n": -1, "s": "x", "b": false, "list": []})";

TEST_F(MechanismTest, DecodesEachTypeAndPassesValuesUnchanged) {
    auto a = call("echo_types", kGood);
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(dump_json(a.value),
              R"({"n":-1,"maybe_n":null,"s":"x","maybe_s":null,"b":false,"list":[]})");
    // An explicit null for an optional, an empty string and an unknown "extra" key are all
    // accepted; the extra key is ignored and missing from the echo.
    a = call(
        "echo_types",
        R"({"n": 0, "maybeN": null, "s": "", "maybeS": "t", "b": true, "list": ["a", "b"], "extra": 1})");
    EXPECT_EQ(dump_json(a.value),
              R"({"n":0,"maybe_n":null,"s":"","maybe_s":"t","b":true,"list":["a","b"]})");
    // The exact 64-bit bounds pass through in both the required and the optional integer without
    // loss.
    a = call("echo_types",
             R"({"n": 9223372036854775807, "maybeN": -9223372036854775808, "s": "x", "b": true,
                               "list": []})");
    EXPECT_EQ(a.value["n"], INT64_MAX);
    EXPECT_EQ(a.value["maybe_n"], INT64_MIN);
}

TEST_F(MechanismTest, RefusesTheFirstBadKeyWithTheShellsText) {
    struct Case {
        const char* args;
        const char* text;
    };
    // 5.0 and 1e3 hold whole numbers but are JSON floats, so both are refused, the second shown as
    // 1000.0. 9223372036854775808, one past INT64_MAX, is an invalid value, not an invalid type.
    // In the maybeN case "s" is also wrong, yet only maybeN is reported: keys are checked in table
    // order and the first failure wins. An array or a string as the whole args reports the first
    // required key missing.
    const Case cases[] = {
        {R"({"n": 5.0, "s": "x", "b": true, "list": []})",
         "invalid args `n` for command `echo_types`: invalid type: floating point `5.0`, expected "
         "i64"},
        {R"({"n": 1e3, "s": "x", "b": true, "list": []})",
         "invalid args `n` for command `echo_types`: invalid type: floating point `1000.0`, "
         "expected i64"},
        {R"({"n": "5", "s": "x", "b": true, "list": []})",
         "invalid args `n` for command `echo_types`: invalid type: string \"5\", expected i64"},
        {R"({"n": 9223372036854775808, "s": "x", "b": true, "list": []})",
         "invalid args `n` for command `echo_types`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {R"({"n": null, "s": "x", "b": true, "list": []})",
         "invalid args `n` for command `echo_types`: invalid type: null, expected i64"},
        {R"({"s": "x"})",
         "invalid args `n` for command `echo_types`: command echo_types missing required key n"},
        {R"({"n": 1, "maybeN": 1.5, "s": 3})",
         "invalid args `maybeN` for command `echo_types`: invalid type: floating point `1.5`, "
         "expected i64"},
        {R"({"n": 1, "s": "x", "maybeS": 4, "b": true, "list": []})",
         "invalid args `maybeS` for command `echo_types`: invalid type: integer `4`, expected a "
         "string"},
        {R"({"n": 1, "s": "x", "b": true, "list": null})",
         "invalid args `list` for command `echo_types`: invalid type: null, expected a sequence"},
        {R"({"n": 1, "s": "x", "b": true, "list": ["a", 2]})",
         "invalid args `list` for command `echo_types`: invalid type: integer `2`, expected a "
         "string"},
        {R"([1, 2])",
         "invalid args `n` for command `echo_types`: command echo_types missing required key n"},
        {R"("text")",
         "invalid args `n` for command `echo_types`: command echo_types missing required key n"},
    };
    for (const auto& c : cases) {
        auto a = call("echo_types", c.args);
        // Bad arguments still count as handled; the reply carries the error.
        EXPECT_TRUE(a.handled);
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.text(), c.text) << c.args;
    }
}

TEST_F(MechanismTest, NamesMatchWholeAndExact) {
    EXPECT_TRUE(call("fails", "{}").handled);
    // Names must match byte for byte: a case change, a trailing space, a prefix or an extension
    // all miss. A miss returns false and never calls the reply.
    for (const char* name : {"Fails", "fails ", "fail", "failss", "", "echo_type"}) {
        bool replied = false;
        Json none;
        EXPECT_FALSE(dispatcher_.invoke(CommandCall{name, &none}, [&](CommandReply) {
            replied = true;
        })) << name;
        EXPECT_FALSE(replied);
    }
}

TEST_F(MechanismTest, FailuresAnswerTheDisplayTextExactlyOnce) {
    auto a = call("fails", "{}");
    EXPECT_FALSE(a.ok);
    // An error Result answers with its display text; the thrown exception below becomes an
    // internal error carrying the exception's message.
    EXPECT_EQ(a.text(), "not found: thing 7");
    a = call("throws", "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "internal: boom");
    // Arguments that came as raw bytes reject the first key.
    Json none;
    CommandReply reply;
    // The third CommandCall field marks the arguments as raw bytes; the call is still handled, but
    // its reply refuses the first table key.
    EXPECT_TRUE(dispatcher_.invoke(CommandCall{"echo_types", &none, true},
                                   [&](CommandReply r) { reply = r; }));
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.body.find("invalid args `n` for command `echo_types`"), std::string::npos);
}

TEST_F(MechanismTest, AsyncCommandsAnswerFromTheirTaskWithoutBlocking) {
    {
        // Shut, also when the test runs again in the same process.
        std::lock_guard lock(g_gate_mu);
        g_gate_open = false;
    }
    // Promises receive the replies from whichever thread the dispatcher answers on.
    std::promise<CommandReply> missing_key, done;
    Json no_domain = Json::object();
    Json with_domain = {{"domain", "example.com"}};
    // Handled at once although the body cannot finish yet.
    ASSERT_TRUE(dispatcher_.invoke(CommandCall{"waits_for_gate", &with_domain},
                                   [&](CommandReply r) { done.set_value(r); }));
    // A missing key is rejected by the task itself.
    ASSERT_TRUE(dispatcher_.invoke(CommandCall{"waits_for_gate", &no_domain},
                                   [&](CommandReply r) { missing_key.set_value(r); }));
    // This reply arrives while the gate is still shut, so it does not wait behind the other call's
    // blocked body.
    auto rejected = missing_key.get_future().get();
    EXPECT_FALSE(rejected.ok);
    EXPECT_NE(rejected.body.find("missing required key domain"), std::string::npos);
    auto pending = done.get_future();
    // A zero-timeout poll: the good call has not answered while the gate is shut.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    {
        std::lock_guard lock(g_gate_mu);
        // The flag is set under the lock before notifying, so the waiting body cannot miss the
        // change.
        g_gate_open = true;
    }
    g_gate_cv.notify_all();
    auto r = pending.get();
    EXPECT_TRUE(r.ok);
    // The reply body is the JSON encoding of the returned string, quotes included.
    EXPECT_EQ(r.body, "\"example.com\"");
}

// A writer for a FIFO whose reader is still to come; bounded.
bool write_fifo(const std::string& path, const std::string& text) {
    int fd = -1;
    // With O_NONBLOCK, opening for writing fails instead of waiting while no reader has the FIFO
    // open. Retrying for up to 10s lets the reader's body reach its own open first.
    test::wait_for([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 10s);
    if (fd < 0) return false;
    // The whole text must go in one write; a short write counts as failure.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

class OffTheLoopTest : public MechanismTest {
  protected:
    // Clears notes left by an earlier test and makes a fresh FIFO in this test's temporary folder.
    void SetUp() override {
        std::lock_guard lock(g_notes_mu);
        g_notes.clear();
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    }
    // Whatever still waits on the FIFO is let go before the pool is joined.
    void TearDown() override {
        // Repeated for about 100ms, because a reader may only reach its open after an earlier
        // release. Each release hands a blocked reader end-of-file, its getline returns empty, and
        // the pool threads can be joined.
        for (int i = 0; i < 20; ++i) {
            release_readers();
            std::this_thread::sleep_for(5ms);
        }
    }
    void release_readers() {
        // The open succeeds only while a reader has the FIFO open; closing at once gives that
        // reader end-of-file.
        int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }

    // Invokes from a thread of its own, standing for the event loop; true when
    // invoke came back within the bound. A call that holds the thread is let go.
    bool invoke_returns(std::string_view name, const Json& args,
                        std::shared_ptr<std::promise<CommandReply>> answer) {
        std::atomic<bool> returned = false;
        // The reply lambda holds `answer` by shared_ptr, so the promise outlives this function
        // when a pool thread replies later.
        std::thread loop([&] {
            dispatcher_.invoke(CommandCall{name, &args},
                               [answer](CommandReply r) { answer->set_value(r); });
            returned = true;
        });
        // Waits up to 5s for invoke to return. If it has not, readers are released until it does,
        // so join cannot hang on a blocked call.
        bool in_time = test::wait_for([&] { return returned.load(); }, 5s);
        while (!returned) release_readers();
        loop.join();
        return in_time;
    }

    test::TempDir dir_;
    // Built from dir_, which is declared first and so already exists.
    std::string fifo_ = dir_.file("fifo");
};

TEST_F(OffTheLoopTest, WorkerCommandsLeaveTheCallersThreadFree) {
    auto answer = std::make_shared<std::promise<CommandReply>>();
    ASSERT_TRUE(invoke_returns("read_fifo_worker", Json{{"path", fifo_}}, answer))
        << "the call held the caller";
    // The caller goes on answering other calls at once.
    auto other = call("echo_types", kGood);
    EXPECT_TRUE(other.handled && other.ok);
    auto pending = answer->get_future();
    // No reply yet: the worker body is still blocked opening the FIFO.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    // Writing the line unblocks the worker, and its reply follows.
    ASSERT_TRUE(write_fifo(fifo_, "read at last\n"));
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    CommandReply r = pending.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "\"read at last\"");
}

TEST_F(OffTheLoopTest, OrderedCommandsRunOneAtATimeInArrivalOrder) {
    auto first = std::make_shared<std::promise<CommandReply>>();
    auto second = std::make_shared<std::promise<CommandReply>>();
    auto aside = std::make_shared<std::promise<CommandReply>>();
    // The first ordered call blocks in its FIFO read, yet invoke still returns at once.
    ASSERT_TRUE(invoke_returns("read_fifo_ordered", Json{{"path", fifo_}}, first));
    // Queued behind the blocked ordered call, so this body cannot note anything yet.
    ASSERT_TRUE(invoke_returns("note_ordered", Json{{"text", "second"}}, second));
    ASSERT_TRUE(invoke_returns("note_worker", Json{{"text", "aside"}}, aside));
    // Unordered work goes past the waiting one; the next ordered call waits its turn.
    ASSERT_EQ(aside->get_future().wait_for(10s), std::future_status::ready);
    // Only the worker's note exists: "second" is still waiting, and "first" notes only after its
    // read finishes.
    EXPECT_EQ(notes(), std::vector<std::string>{"aside"});
    ASSERT_TRUE(write_fifo(fifo_, "first\n"));
    ASSERT_EQ(second->get_future().wait_for(10s), std::future_status::ready);
    // Once the write lands, "first" notes its line and only then does "second" run, which proves
    // ordered bodies run in arrival order.
    EXPECT_EQ(notes(), (std::vector<std::string>{"aside", "first", "second"}));
    EXPECT_EQ(first->get_future().wait_for(0s), std::future_status::ready);
}

// reply_once passes the first answer through and drops later ones. If every copy goes away
// unanswered, the fallback reply given as its second argument is sent instead.
TEST(ReplyOnce, AnswersOnceAndADroppedCallStillHearsBack) {
    struct Case {
        std::vector<std::string> answers;  // given through the wrapper
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {{"a"}, {"a"}},
        {{"a", "b"}, {"a"}},
        {{}, {"dropped"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> heard;
        {
            ReplyFn once = shell::reply_once([&](CommandReply r) { heard.push_back(r.body); },
                                             CommandReply{false, "dropped"});
            // Answering through a copy shows that the copies share one answered state.
            ReplyFn copy = once;
            for (const std::string& a : c.answers) copy(CommandReply{true, a});
        }
        // Leaving the block destroyed both wrappers, which is when the unanswered case heard
        // "dropped".
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(CommandManifestTest, BuildFolderManifestMatchesTheTable) {
    // The manifest written into the build folder must equal what command_manifest() produces now.
    std::string text = test::read_small_file(test::built("command-manifest.json"));
    ASSERT_FALSE(text.empty());
    Json file = Json::parse(text);
    EXPECT_EQ(file, command_manifest());
    std::set<std::string> names;
    for (const auto& entry : command_table()) {
        // Each name appears once in the table and is between 8 and 37 bytes long.
        EXPECT_TRUE(names.insert(std::string(entry.name)).second) << "twice: " << entry.name;
        EXPECT_GE(entry.name.size(), 8u);
        EXPECT_LE(entry.name.size(), 37u);
    }
    ASSERT_FALSE(file["commands"].empty());
    const Json& first = file["commands"][0];
    EXPECT_TRUE(first.contains("name") && first.contains("args") && first.contains("runs"));
    // Where each body runs, as the dispatcher reads it.
    std::map<std::string, std::string> runs;
    // Maps each command name to its mode text; the three checks pin one known command to each of
    // "main", "worker" and "ordered".
    for (const Json& command : file["commands"]) runs[command["name"]] = command["runs"];
    EXPECT_EQ(runs["list_apps"], "main");
    EXPECT_EQ(runs["install_update"], "worker");
    EXPECT_EQ(runs["factory_reset"], "ordered");
}

}  // namespace
}  // namespace quorvel::app
