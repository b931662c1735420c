/*
 * Finds the leader process of a user's graphical session from logind's state files. The session id
 * comes from DISPLAY= in the user's record, else from $XDG_SESSION_ID. The id is checked as a
 * plain name, its session file is read, and LEADER= is returned only when that file's UID= is the
 * user's. Each read is capped in size, and any missing or malformed value gives none.
 */
#include "platform/linux/graphical_session.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "platform/linux/regular_file.h"

namespace quorvel::platform {

namespace {

// Far beyond any of logind's state files.
constexpr size_t kMaxStateFileBytes = 64 * 1024;

// The value of KEY= in a file of such lines; none when absent.
std::optional<std::string> value_of(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The key must be followed at once by '=', so UID does not match a UIDX= line; a bare KEY=
        // gives an empty string.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> number(std::string_view text) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Only the whole text as a number counts: "12a" and an empty value give none, as does a number
    // past the 32-bit range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Session ids are short names ("2", "c1"): nothing that could leave the folder.
bool is_session_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

}  // namespace

std::optional<uint32_t> logind_session_leader(const std::string& state_dir, uint32_t uid,
                                              const EnvLookup& env) {
    std::optional<std::string> session;
    if (auto user =
            read_regular_file(state_dir + "/users/" + std::to_string(uid), kMaxStateFileBytes)) {
        session = value_of(*user, "DISPLAY");
    }
    // An empty DISPLAY= counts as no display session.
    if (!session || session->empty()) session = env("XDG_SESSION_ID");
    if (!session || !is_session_id(*session)) return std::nullopt;
    auto text = read_regular_file(state_dir + "/sessions/" + *session, kMaxStateFileBytes);
    if (!text) return std::nullopt;
    // An inherited $XDG_SESSION_ID may name another user's session.
    auto owner = value_of(*text, "UID");
    if (!owner || number(*owner) != uid) return std::nullopt;
    auto leader = value_of(*text, "LEADER");
    if (!leader) return std::nullopt;
    auto pid = number(*leader);
    // A LEADER= of 0 is no process, so it gives none.
    if (!pid || *pid == 0) return std::nullopt;
    return pid;
}

}  // namespace quorvel::platform
