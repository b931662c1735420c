// Holds parse_url against Node's URL constructor on every input of
// url_cases.txt: Node runs url_differential.mjs as a real child process and its
// verdicts are compared one by one. The table's escapes are described in the
// script; this file decodes them the same way and checks both decodings agree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/text.h"
#include "common/url.h"
#include "support/small_file.h"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// QUORVEL_SOURCE_DIR (the repository root) when set, else this file's folder.
fs::path cases_dir() {
    if (const char* root = std::getenv("QUORVEL_SOURCE_DIR"); root && *root) {
        return fs::path(root) / "tests" / "common";
    }
    return fs::path(__FILE__).parent_path();
}

std::string node_path() {
    const char* node = std::getenv("QUORVEL_NODE");
    return node && *node ? node : "/usr/bin/node";
}

struct ChildOutput {
    std::string out;
    int exit_code = -1;
};

// Runs argv[0] with its standard output read to the end; stderr is left to the
// test's own so Node's errors show in the log.
ChildOutput run_capturing(const std::vector<std::string>& args) {
    ChildOutput result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The table's escapes: \\ \t \n \r \xHH \uHHHH (a surrogate is U+FFFD).
std::optional<std::string> decode_case(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out.push_back(line[i]);
            continue;
        }
        if (++i == line.size()) return std::nullopt;
        char e = line[i];
        size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 0;
        if (digits == 0) {
            if (e == '\\')
                out.push_back('\\');
            else if (e == 't')
                out.push_back('\t');
            else if (e == 'n')
                out.push_back('\n');
            else if (e == 'r')
                out.push_back('\r');
            else
                return std::nullopt;
            continue;
        }
        if (i + digits >= line.size()) return std::nullopt;
        uint32_t cp = 0;
        for (size_t k = 1; k <= digits; ++k) {
            char h = line[i + k];
            int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (v < 0) return std::nullopt;
            cp = cp * 16 + static_cast<uint32_t>(v);
        }
        i += digits;
        append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
    }
    return out;
}

struct TableCase {
    std::string line;     // as written in the table
    std::string decoded;  // the input itself
};

std::vector<TableCase> read_table(const fs::path& path) {
    std::vector<TableCase> cases;
    std::istringstream in(test::read_small_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("##", 0) == 0) continue;
        auto decoded = decode_case(line);
        EXPECT_TRUE(decoded) << "bad escape in table line: " << line;
        cases.push_back({line, decoded.value_or("")});
    }
    return cases;
}

std::string show(const std::optional<ParsedUrl>& url) {
    if (!url) return "fails";
    std::ostringstream s;
    s << "scheme=" << url->scheme << " host=" << (url->host ? "\"" + *url->host + "\"" : "none")
      << " port=" << (url->port ? std::to_string(*url->port) : "none");
    return s.str();
}

std::string show(const Json& node) {
    if (!node.at("ok").get<bool>()) return "fails";
    std::string protocol = node.at("protocol").get<std::string>();
    const Json& host = node.at("hostname");
    std::string port = node.at("port").get<std::string>();
    return "scheme=" + protocol.substr(0, protocol.size() - 1) +
           " host=" + (host.is_null() ? "none" : "\"" + host.get<std::string>() + "\"") +
           " port=" + (port.empty() ? "none" : port);
}

// Inputs where Node 20's URL library is laxer about international names than
// ICU, which checks them for us as it does for Chromium:
// it checks right-to-left rules label by label and skips a label's last
// character, accepts "xn--" labels that decode to plain ASCII, and passes a
// zero-width non-joiner once one follows a virama. Our verdict is pinned here;
// should Node start agreeing, the test says the entry can go.
const std::map<std::string, std::string> kKnownNodeDifferences = {
    {"http://1\\u05D0.com", "fails"},         // right-to-left label starting with a digit
    {"http://a\\u05D0.com", "fails"},         // left-to-right label ending right-to-left
    {"http://\\u05D0\\u05D1.1com", "fails"},  // digit-first label beside a right-to-left one
    {"http://\\u05D0.a!", "fails"},           // same, a label ending in punctuation
    {"http://xn--abc-.com", "fails"},         // decodes to "abc"
    {"http://xn--ss-.com", "fails"},          // decodes to "ss"
    {"http://\\u0915\\u094D\\u200C\\u200C.com", "fails"},  // second joiner out of context
};

TEST(UrlDifferentialTest, AgreesWithNodeOnEveryTableCase) {
    const fs::path table = cases_dir() / "url_cases.txt";
    const fs::path script = cases_dir() / "url_differential.mjs";
    ASSERT_TRUE(fs::exists(table)) << table;
    ASSERT_TRUE(fs::exists(script)) << script;
    ASSERT_EQ(::access(node_path().c_str(), X_OK), 0)
        << "node not found at " << node_path() << " (set QUORVEL_NODE)";

    const auto cases = read_table(table);
    ASSERT_FALSE(cases.empty());
    const ChildOutput node = run_capturing({node_path(), script.string(), table.string()});
    ASSERT_EQ(node.exit_code, 0) << "node failed; its output:\n" << node.out;

    std::vector<Json> verdicts;
    std::istringstream lines(node.out);
    std::string line;
    while (std::getline(lines, line)) {
        auto json = parse_json_bounded(line);
        ASSERT_TRUE(json && json->is_object()) << "unreadable line from node: " << line;
        verdicts.push_back(std::move(*json));
    }
    ASSERT_EQ(verdicts.size(), cases.size()) << "node and the table disagree on the inputs";

    std::set<std::string> seen;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        seen.insert(c.line);
        const Json& v = verdicts[i];
        ASSERT_EQ(v.at("input").get<std::string>(), c.line);
        ASSERT_EQ(v.at("decoded").get<std::string>(), c.decoded)
            << "the script decodes this table line differently: " << c.line;
        const std::string ours = show(parse_url(c.decoded));
        const std::string theirs = show(v);
        if (auto known = kKnownNodeDifferences.find(c.line); known != kKnownNodeDifferences.end()) {
            EXPECT_EQ(ours, known->second) << "input: " << c.line;
            EXPECT_NE(ours, theirs) << "Node now agrees; drop the known difference: " << c.line;
            continue;
        }
        EXPECT_EQ(ours, theirs) << "input: " << c.line;
    }
    for (const auto& [line, verdict] : kKnownNodeDifferences) {
        EXPECT_TRUE(seen.count(line)) << "known difference missing from the table: " << line;
    }
}

}  // namespace
}  // namespace quorvel
