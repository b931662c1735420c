/*
 * Builds and reads the line-based exchange between the program and the hosts helper: a request
 * that carries a blocklist or asks for its removal, and a one-line reply. A request is a header
 * line, a "given", "none given" or "remove" line, then domain and lock lines, then "end", every
 * line ending in LF. Decoding checks size, framing, each domain's normal form, lock horizons and
 * counts before any entries are handed on. A reply is "ok" or "error" followed by an error's kind
 * name and message, which decoding turns back into an AppError of that kind.
 */
#include "platform/hosts_helper_protocol.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/domain.h"
#include "common/time.h"
#include "platform/hosts_lock_record.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kRequestHeader = "quorvel-blocklist 1";
constexpr std::string_view kGiven = "given";
constexpr std::string_view kNoneGiven = "none given";
constexpr std::string_view kRemove = "remove";
constexpr std::string_view kEnd = "end";
constexpr std::string_view kLockedUntil = " is locked until ";

// The kinds a reply may name; decode_hosts_reply tries them in this order, and a kind not listed
// here makes the reply unreadable.
constexpr std::array<AppError::Kind, 7> kKinds = {
    AppError::Kind::Db,       AppError::Kind::Io,      AppError::Kind::Json,
    AppError::Kind::NotFound, AppError::Kind::Invalid, AppError::Kind::PermissionDenied,
    AppError::Kind::Internal,
};

// Internal, and any value the switch does not name, falls through to an internal error.
AppError error_of_kind(AppError::Kind kind, std::string message) {
    switch (kind) {
        case AppError::Kind::Db:
            return AppError::db(std::move(message));
        case AppError::Kind::Io:
            return AppError::io(std::move(message));
        case AppError::Kind::Json:
            return AppError::json(std::move(message));
        case AppError::Kind::NotFound:
            return AppError::not_found(std::move(message));
        case AppError::Kind::Invalid:
            return AppError::invalid(std::move(message));
        case AppError::Kind::PermissionDenied:
            return AppError::permission_denied(std::move(message));
        case AppError::Kind::Internal:
            break;
    }
    return AppError::internal(std::move(message));
}

// Splits at LF; every line must end in one.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // A last line without its LF refuses the whole text; empty text gives no lines, which the
        // decoder then refuses as too short.
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

// Domains go before locks, but the decoder accepts them in any order because it tells lock lines
// apart by their prefix. For example, {a.com} with none_given false encodes as "quorvel-blocklist
// 1\ngiven\na.com\nend\n".
std::string encode_hosts_request(const BlocklistEntries& entries) {
    std::string out =
        fmt::format("{}\n{}\n", kRequestHeader, entries.none_given ? kNoneGiven : kGiven);
    for (const auto& domain : entries.domains) {
        out += domain;
        out += '\n';
    }
    for (const auto& window : entries.locks) {
        out += lock_window_line(window);
        out += '\n';
    }
    out += kEnd;
    out += '\n';
    return out;
}

std::string encode_hosts_removal_request() {
    return fmt::format("{}\n{}\n{}\n", kRequestHeader, kRemove, kEnd);
}

Result<std::optional<BlocklistEntries>> decode_hosts_request(std::string_view text,
                                                             int64_t now_ms) {
    // The size is checked before splitting, so an oversized request never has its lines built.
    if (text.size() > kHostsHelperMaxRequestBytes) {
        return AppError::invalid(
            fmt::format("the request is longer than {} bytes", kHostsHelperMaxRequestBytes));
    }
    auto lines = split_lines(text);
    // Three lines is the least a request can hold: the header, the given line and "end".
    if (!lines || lines->size() < 3 || (*lines)[0] != kRequestHeader || lines->back() != kEnd) {
        return AppError::invalid("the request is not a blocklist");
    }
    std::string_view given = (*lines)[1];
    if (given == kRemove) {
        if (lines->size() != 3) return AppError::invalid("a removal holds no domains");
        // An empty optional means a removal; a filled one means a list to write, which may hold no
        // domains.
        return std::optional<BlocklistEntries>();
    }
    BlocklistEntries entries;
    if (given != kGiven && given != kNoneGiven) {
        return AppError::invalid("the request is not a blocklist");
    }
    entries.none_given = given == kNoneGiven;
    const int64_t last_until = last_lock_end(now_ms);
    for (size_t i = 2; i + 1 < lines->size(); ++i) {
        std::string_view line = (*lines)[i];
        if (line.starts_with(kLockLinePrefix)) {
            auto window = parse_lock_window_line(line);
            if (!window) return AppError::invalid(fmt::format("line {} is not a lock", i + 1));
            if (window->until_ms > last_until) {
                return AppError::invalid(fmt::format("line {} locks past {} days from now", i + 1,
                                                     kMaxLockHorizonMs / (24 * 3600 * 1000)));
            }
            // The count is checked before the push, so exactly kMaxLockWindowsPerRequest locks are
            // accepted and one more is refused.
            if (entries.locks.size() == kMaxLockWindowsPerRequest) {
                return AppError::invalid(
                    fmt::format("the request holds more than {} locks", kMaxLockWindowsPerRequest));
            }
            entries.locks.push_back(std::move(*window));
            continue;
        }
        // Every line that is not a lock counts toward the domain limit, even before its form is
        // checked.
        if (entries.domains.size() == kHostsHelperMaxDomains) {
            return AppError::invalid(
                fmt::format("the request holds more than {} domains", kHostsHelperMaxDomains));
        }
        // A "none given" request may still carry lock lines, but no domains.
        if (entries.none_given) return AppError::invalid("an empty list cannot hold domains");
        // Only a plain host name already in its normal form: nothing to trim,
        // no capital, nothing a hosts line could carry besides the name.
        auto normal = normalize_domain(line);
        if (!normal || *normal != line) {
            return AppError::invalid(fmt::format("line {} is not a host name", i + 1));
        }
        // The program never sends one: whoever does wants this machine's own
        // services broken for every user.
        if (is_local_or_special_use_name(line)) {
            return AppError::invalid(
                fmt::format("line {} names a local or special-use name, which no user may "
                            "block for everyone",
                            i + 1));
        }
        entries.domains.emplace_back(line);
    }
    return std::optional<BlocklistEntries>(std::move(entries));
}

AppError hosts_lock_refusal(std::string_view site, int64_t until_ms, int64_t now_ms) {
    return AppError::permission_denied(
        fmt::format("{}{}{}", site, kLockedUntil, lock_end_text(until_ms, now_ms)));
}

bool is_hosts_lock_refusal(const AppError& error) {
    if (error.kind() != AppError::Kind::PermissionDenied) return false;
    std::string_view message = error.message();
    size_t at = message.find(kLockedUntil);
    // The phrase must have text after it, and the text before it must pass is_lock_site, so an
    // ordinary permission refusal is not taken for a lock refusal.
    return at != std::string_view::npos && at + kLockedUntil.size() < message.size() &&
           is_lock_site(message.substr(0, at));
}

std::string encode_hosts_reply(const Result<void>& outcome) {
    if (outcome) return "ok\n";
    std::string message = outcome.error().message();
    // The reply must stay one line because the decoder refuses any text with a newline inside it;
    // CR and LF in the message become spaces.
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return fmt::format("error {} {}\n", AppError::kind_name(outcome.error().kind()), message);
}

std::optional<Result<void>> decode_hosts_reply(std::string_view text) {
    // Only one trailing LF is dropped; any other newline makes the reply unreadable.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) return std::nullopt;
    if (text == "ok") return Result<void>();
    constexpr std::string_view kError = "error ";
    if (!text.starts_with(kError)) return std::nullopt;
    text.remove_prefix(kError.size());
    for (AppError::Kind kind : kKinds) {
        std::string_view name = AppError::kind_name(kind);
        // The kind name must be followed by a space, and the rest is the message, which may be
        // empty. For example, "error <kind name> disk full" becomes an error of that kind with the
        // message "disk full".
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == ' ') {
            return Result<void>(error_of_kind(kind, std::string(text.substr(name.size() + 1))));
        }
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
