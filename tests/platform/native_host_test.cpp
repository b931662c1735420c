// The native messaging host as a browser runs it: a real child process fed
// framed messages, asking a stand-in for the program on a real Unix socket in
// a private runtime folder of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/extension_link.h"
#include "platform/linux/process.h"
#include "platform/native_messaging.h"
#include "platform/single_instance_peers.h"
#include "support/built.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
namespace nm = native_messaging;
using namespace std::chrono_literals;

// Path of the built host binary; SetUp asserts that it is executable before each fixture test, so
// a missing build fails with its name rather than with an unexplained spawn error.
const std::string kHost = test::built("src/quorvel-native-host");
// 64 lowercase letters, the form relay_link_answer accepts; the cases near the end show that 63 or
// 65 characters, uppercase or a letter past f are all refused.
const std::string kKey(64, 'a');
// A second valid key that differs from kKey, so a test can tell which of two answers was relayed.
const std::string kOtherKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The line the program sends on the link socket, a JSON object and a newline, with the doubled
// braces being fmt's escape for a literal brace; link_answer(8732, "ab") gives
// {"port":8732,"key":"ab"} and a newline.
std::string link_answer(int port, const std::string& key) {
    return fmt::format(R"({{"port":{},"key":"{}"}})", port, key) + "\n";
}

// A native messaging frame: the four bytes of the length as they lie in memory, in host byte
// order, and then the text; raw_frame("[1,2]") is the length 5 in four bytes followed by the five
// characters.
std::string raw_frame(std::string_view text) {
    auto length = static_cast<uint32_t>(text.size());
    std::string out(reinterpret_cast<const char*>(&length), sizeof length);
    return out.append(text);
}

// The frames of a whole output; a trailing piece that is no whole frame fails the test.
std::vector<Json> frames_of(std::string_view out) {
    std::vector<Json> frames;
    while (!out.empty()) {
        uint32_t length = 0;
        if (out.size() < sizeof length) {
            ADD_FAILURE() << "a length cut short at the end of the output";
            break;
        }
        // The length is copied out with memcpy because it sits at any offset in the output, with
        // no alignment to read it in place.
        std::memcpy(&length, out.data(), sizeof length);
        out.remove_prefix(sizeof length);
        if (out.size() < length) {
            ADD_FAILURE() << "a message cut short at the end of the output";
            break;
        }
        frames.push_back(Json::parse(out.substr(0, length)));
        out.remove_prefix(length);
    }
    return frames;
}

// The shape of every error the host writes: an object with the one member "error".
Json error_of(std::string_view text) {
    return Json{{"error", text}};
}

// The program's side of the link socket: answers each connection with the
// text it holds now, then closes. Counts the connections.
class StandInProgram {
  public:
    // Binding and listening happen before the thread starts, so a client can connect as soon as
    // the constructor returns; a path longer than sun_path is cut to fit with room for its
    // terminating null.
    explicit StandInProgram(const fs::path& path) : path_(path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0) {
            ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
        }
        thread_ = std::thread([this] { serve(); });
    }
    // serve checks stop_ on each turn and polls for at most 20 ms, which bounds how long join
    // waits; the listener is closed only after join, so serve never polls a closed descriptor. The
    // socket file stays on disk.
    ~StandInProgram() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    // serve copies answer_ on its own thread under the same mutex; a new text applies from the
    // next connection accepted.
    void answer_with(std::string text) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(text);
    }
    // Holds each connection without a word until it is dropped.
    void stay_silent() { silent_ = true; }
    // Counts every accepted connection, whether it was answered or held silent.
    int connections() const { return connections_; }

  private:
    // Each answer ends with a close, which is how the reader learns that the answer is whole; held
    // connections are closed only when serve returns, so a silent connection lasts as long as the
    // StandInProgram.
    void serve() {
        std::vector<int> held;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            if (silent_) {
                held.push_back(client);
                continue;
            }
            std::string text;
            {
                std::lock_guard lock(mutex_);
                text = answer_;
            }
            (void)::send(client, text.data(), text.size(), MSG_NOSIGNAL);
            ::close(client);
        }
        for (int fd : held) ::close(fd);
    }

    fs::path path_;
    int fd_ = -1;
    std::mutex mutex_;
    std::string answer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Each test gets a folder of its own that the host sees as XDG_RUNTIME_DIR, so the host finds only
// the socket that the test put there.
class NativeHostTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folder is made private to the user, as a runtime folder is.
        ASSERT_EQ(::access(kHost.c_str(), X_OK), 0) << kHost << " was not built";
        ::chmod(runtime_.path().c_str(), 0700);
    }

    fs::path socket_path() const { return runtime_.path() / extension_link::kSocketName; }

    // The host run to its end over all of `input`.
    ProcessOutput run(const std::string& input) {
        // Arguments as a browser passes them: a manifest path and the extension's id. The
        // environment holds only the runtime folder and PATH, and there is a 30 s limit; when the
        // process gives no output, an empty ProcessOutput lets the assertions fail instead of the
        // test crashing.
        auto out = run_process_with_input(
            {kHost, "/usr/lib/mozilla/native-messaging-hosts/com.quorvel.app.json",
             std::string(extension_link::kFirefoxExtensionId)},
            {"XDG_RUNTIME_DIR=" + runtime_.path().string(), "PATH=/usr/bin:/bin"}, input, 30s);
        EXPECT_TRUE(out.has_value());
        return out.value_or(ProcessOutput{});
    }

    test::TempDir runtime_;
};

// Only an object whose "ask" is "link" is a link request. {"ask":"port"}, an array and the bare
// string "link" each get kUnknownRequest, and the host reads on to the last frame and exits 0.
TEST_F(NativeHostTest, AnswersEachRequestInTurnUntilTheInputEnds) {
    StandInProgram program(socket_path());
    program.answer_with(link_answer(8732, kKey));
    auto out = run(raw_frame(R"({"ask":"link"})") + raw_frame(R"({"ask":"port"})") +
                   raw_frame("[1,2]") + raw_frame(R"("link")") + raw_frame(R"({"ask":"link"})"));
    EXPECT_EQ(out.status, 0) << out.err;
    Json linked = {{"port", 8732}, {"key", kKey}};
    EXPECT_EQ(frames_of(out.out), (std::vector<Json>{linked, error_of(nm::kUnknownRequest),
                                                     error_of(nm::kUnknownRequest),
                                                     error_of(nm::kUnknownRequest), linked}));
    // Only the link requests asked the program, each on a connection of its own.
    EXPECT_EQ(program.connections(), 2);
    // The key goes to the extension alone, not into the browser's log.
    EXPECT_EQ(out.err.find(kKey), std::string::npos) << out.err;
}

TEST_F(NativeHostTest, RelaysWhatTheProgramSaysOrThatItIsNotRunning) {
    struct Case {
        std::string name;
        std::optional<std::string> program_says;  // none: nothing listens
        bool stale_socket;                        // a socket file nobody listens on
        Json expected;
    };
    const std::vector<Case> cases = {
        {"linked", link_answer(41234, kOtherKey), false, {{"port", 41234}, {"key", kOtherKey}}},
        {"the program's own error",
         R"({"error":"the block page is not served"})"
         "\n",
         false, error_of("the block page is not served")},
        {"no socket", std::nullopt, false, error_of(nm::kNotRunning)},
        {"a socket left by a program that ended", std::nullopt, true, error_of(nm::kNotRunning)},
        {"an answer that is no link", "port=8732\n", false,
         error_of("Quorvel's answer could not be read")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any socket file left by the previous case, so "no socket" really has none.
        fs::remove(socket_path());
        // Destroyed at the end of each turn, which closes its listener before the next case.
        std::optional<StandInProgram> program;
        if (c.program_says) {
            program.emplace(socket_path());
            program->answer_with(*c.program_says);
        } else if (c.stale_socket) {
            // Created and destroyed at once: its socket file stays bound with nobody listening, so
            // connecting is refused.
            StandInProgram gone(socket_path());
        }
        auto out = run(raw_frame(R"({"ask":"link"})"));
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(frames_of(out.out), (std::vector<Json>{c.expected}));
    }
}

// After a bad message the host answers what it can, exits with status 1 and leaves a reason on
// stderr; the frames after the bad one are never read.
TEST_F(NativeHostTest, ABadMessageIsAnsweredAndEndsTheHost) {
    StandInProgram program(socket_path());
    program.answer_with(link_answer(8732, kKey));
    // One byte over kMaxIncomingBytes; the expected error names the limit as 65536 bytes.
    std::string too_long(nm::kMaxIncomingBytes + 1, ' ');
    struct Case {
        std::string name;
        std::string input;
        std::vector<Json> expected;
    };
    // The frame cut to 9 bytes is the 4-byte length and then 5 of the 14 bytes of {"ask":"link"};
    // the last case gives only two of the four length bytes.
    const std::vector<Case> cases = {
        {"a length over the limit",
         raw_frame(R"({"ask":"link"})") + raw_frame(too_long) + raw_frame(R"({"ask":"link"})"),
         {{{"port", 8732}, {"key", kKey}}, error_of("the message is longer than 65536 bytes")}},
        {"not JSON",
         raw_frame(R"({"ask":)") + raw_frame(R"({"ask":"link"})"),
         {error_of("the message is not JSON")}},
        {"an empty message",
         raw_frame("") + raw_frame(R"({"ask":"link"})"),
         {error_of("the message is not JSON")}},
        // Nothing can answer a message the browser never finished sending.
        {"a message cut short", raw_frame(R"({"ask":"link"})").substr(0, 9), {}},
        {"a length cut short", std::string("\x0e\x00", 2), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = run(c.input);
        EXPECT_EQ(out.status, 1) << out.err;
        EXPECT_EQ(frames_of(out.out), c.expected);
        EXPECT_FALSE(out.err.empty()) << "the browser's log says nothing of why the host ended";
    }
}

// connectNative keeps the host running between messages: each answer must
// reach the browser before the next message, not when the input ends.
TEST_F(NativeHostTest, AnswersWhileTheBrowserKeepsThePortOpen) {
    StandInProgram program(socket_path());
    program.answer_with(link_answer(8732, kKey));
    // in carries frames to the child's stdin and out carries its stdout back. O_CLOEXEC leaves the
    // child only the dup2 copies, so once in[1] is closed here the child sees the end of its
    // input.
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Unlike run, the child gets only its own path as argv and only XDG_RUNTIME_DIR in its
    // environment.
    std::string runtime = "XDG_RUNTIME_DIR=" + runtime_.path().string();
    std::vector<char*> argv{const_cast<char*>(kHost.c_str()), nullptr};
    std::vector<char*> envp{runtime.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, kHost.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);

    // Reads until one whole frame is there, four length bytes and then that many bytes, waiting up
    // to 20 s for each read. Marker strings in place of JSON let the EXPECT show what went wrong,
    // and extra bytes past one frame show as more than one answer.
    auto next_reply = [&]() -> Json {
        std::string got;
        char buf[512];
        // The length is read from the buffer only once its four bytes have arrived.
        while (got.size() < 4 || got.size() < 4 + *reinterpret_cast<const uint32_t*>(got.data())) {
            if (!test_peers::readable(out[0], 20000)) return "<no answer>";
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) return "<output closed>";
            got.append(buf, static_cast<size_t>(n));
        }
        auto frames = frames_of(got);
        return frames.size() == 1 ? frames[0] : Json("<more than one answer>");
    };
    // An ASSERT inside the lambda returns only from the lambda, not from the test.
    auto send = [&](std::string_view text) {
        std::string framed = raw_frame(text);
        ASSERT_EQ(::write(in[1], framed.data(), framed.size()),
                  static_cast<ssize_t>(framed.size()));
    };
    send(R"({"ask":"link"})");
    EXPECT_EQ(next_reply(), (Json{{"port", 8732}, {"key", kKey}}));
    // The program restarted meanwhile, with a new port and key.
    program.answer_with(link_answer(40000, kOtherKey));
    // The second request gets the new port and key, so the host asks the program again for each
    // request.
    send(R"({"ask":"link"})");
    EXPECT_EQ(next_reply(), (Json{{"port", 40000}, {"key", kOtherKey}}));

    ::close(in[1]);
    // Closing in[1] is the end of input, and the host must exit 0 within 20 s; if it does not, it
    // is killed and reaped, so no child outlives the test.
    int status = -1;
    bool ended = test::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    ASSERT_TRUE(ended) << "the host did not end with its input";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// With a 200 ms deadline the host did connect, as the count of 1 shows, but got no answer.
TEST(NativeHostLink, AProgramThatDoesNotAnswerIsGivenUpOnAtTheDeadline) {
    test::TempDir dir;
    fs::path path = dir.path() / "link";
    StandInProgram program(path);
    program.stay_silent();
    EXPECT_EQ(nm::ask_running_program(path, 200ms), error_of("Quorvel did not answer in time"));
    EXPECT_EQ(program.connections(), 1);
}

// From the cases: port is an integer from 1 to 65535, key is 64 lowercase hex characters, extra
// members are dropped and member order does not matter, and an error must be a non-empty string.
// Anything else, including an empty answer or an array, is unreadable.
TEST(NativeHostLink, AnAnswerIsRelayedOnlyWhenItIsALinkOrAnError) {
    struct Case {
        std::string said;
        Json relayed;
    };
    const Json unreadable = error_of("Quorvel's answer could not be read");
    const std::vector<Case> cases = {
        {link_answer(1, kKey), {{"port", 1}, {"key", kKey}}},
        {R"({"key":")" + kKey + R"(","port":65535,"extra":true})",
         {{"port", 65535}, {"key", kKey}}},
        {R"({"error":"the block page is not served"})", error_of("the block page is not served")},
        {link_answer(0, kKey), unreadable},
        {link_answer(65536, kKey), unreadable},
        {R"({"port":"8732","key":")" + kKey + "\"}", unreadable},
        {R"({"port":8732.5,"key":")" + kKey + "\"}", unreadable},
        {link_answer(8732, std::string(63, 'a')), unreadable},
        {link_answer(8732, std::string(65, 'a')), unreadable},
        {link_answer(8732, std::string(64, 'A')), unreadable},
        {link_answer(8732, std::string(63, 'a') + "g"), unreadable},
        {R"({"error":""})", unreadable},
        {R"({"error":42})", unreadable},
        {"", unreadable},
        {R"(["port",8732])", unreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nm::relay_link_answer(c.said), c.relayed) << c.said;
    }
}

// A valid link line followed by kMaxLinkAnswerBytes spaces always exceeds the limit, however short
// the line.
TEST(NativeHostLink, AnAnswerLongerThanALineIsRefused) {
    test::TempDir dir;
    fs::path path = dir.path() / "link";
    StandInProgram program(path);
    program.answer_with(link_answer(8732, kKey) + std::string(nm::kMaxLinkAnswerBytes, ' '));
    EXPECT_EQ(nm::ask_running_program(path), error_of("Quorvel's answer is too long"));
}

// A listener of another user in the socket's place never learns it was asked
// for a key, and its answer never reaches the extension.
TEST(NativeHostLink, AListenerOfAnotherUserIsRefused) {
    // Skips, giving the helper's reason, when no other user can be run.
    if (auto why = test_peers::why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    fs::path path = dir.path() / "link";
    // The listener binds and opens its socket to every user so this test can connect, prints ready
    // only once it is listening, and then answers each connection with a valid link.
    const std::string script = R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
s.listen(8)
print('ready', flush=True)
while True:
    c, _ = s.accept()
    c.sendall(sys.argv[2].encode())
    c.close()
)";
    auto listener = test_peers::run_as_other_user(script, {path.string(), link_answer(8732, kKey)});
    ASSERT_EQ(listener->read_line(), "ready");
    // Even a well-formed link from this listener is refused, because the socket's owner is another
    // user.
    EXPECT_EQ(nm::ask_running_program(path),
              error_of("the link socket is another user's, not Quorvel's"));
}

}  // namespace
}  // namespace quorvel::platform
