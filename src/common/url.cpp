/*
 * Parses URL text the way browsers do, keeping only the lower-cased scheme, the host and any
 * non-default port. parse_url cleans the input and reads the scheme. It then hands the rest to
 * parse_file, or to parse_authority for special schemes and for others written with "//";
 * otherwise it returns with no host. parse_authority cuts out the host and port. parse_host then
 * picks the host kind: bracketed IPv6, an opaque host for non-special schemes, or a domain that is
 * percent-decoded, converted by ICU's IDNA and read as IPv4 when its last label is numeric.
 */
#include "common/url.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uidna.h>

#include "common/text.h"

namespace quorvel {

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_digit(char c) {
    if (is_ascii_digit(c)) return c - '0';
    char l = ascii_lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

// Browsers strip C0 controls and spaces at both ends and drop tabs and
// newlines anywhere; invalid UTF-8 reads as U+FFFD, as a decoded page would.
std::string clean_input(std::string_view input) {
    size_t begin = 0;
    size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    // Bytes up to 0x20 are trimmed before UTF-8 repair, and tabs and newlines inside are dropped
    // after it. Replacement characters are multi-byte, so the byte-wise filter never splits them.
    for (char c : to_valid_utf8(input.substr(begin, end - begin))) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    // file is special but has no default port, so it is named apart.
    return default_port(scheme).has_value() || scheme == "file";
}

// Characters no host may hold, opaque or not.
bool is_forbidden_host_char(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains refuse a few more than other hosts.
bool is_forbidden_domain_char(char c) {
    auto u = static_cast<unsigned char>(c);
    // parse_host decodes escapes before this check, so a '%' still present here, as from "%2541",
    // makes the domain fail.
    return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// ---- IPv4 ----

// Numbers past this cannot be part of an address; saturating here keeps long
// digit runs from overflowing.
constexpr uint64_t kIpv4NumberCap = uint64_t{1} << 40;

// One dotted part: decimal, octal after a leading 0, hex after 0x; "0x" alone is 0.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        int d = radix == 16 ? hex_digit(c) : (is_ascii_digit(c) ? c - '0' : -1);
        // A digit outside the radix fails the part: "08" is octal, and 8 is too big.
        if (d < 0 || d >= radix) return std::nullopt;
        value = std::min(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d),
                         kIpv4NumberCap);
    }
    return value;
}

// A domain whose last label reads as a number is meant as an IPv4 address,
// and is refused when it is not a valid one ("foo.09").
bool ends_in_number(std::string_view domain) {
    auto parts = split(domain, '.');
    // One trailing dot is ignored, so "example.1." is judged by "1".
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    // This also catches hex and octal forms such as "0x1f", which the all-digits test misses.
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part fills the bytes the others leave: "127.1" is 127.0.0.1.
    const uint64_t last_limit = uint64_t{1} << (8 * (5 - numbers.size()));
    // With n parts the last must fit in 5 - n bytes: below 2^24 for two parts and below 256 for
    // four. A part saturated at the 2^40 cap always fails here.
    if (numbers.back() >= last_limit) return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// ---- IPv6 ----

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < in.size() ? in[i] : '\0'; };
    auto done = [&] { return p >= in.size(); };

    // A leading colon must be doubled; "::" then sets both the piece count and the compression
    // point to 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (!done()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            // A colon here is the second of "::", since the first was consumed after the previous
            // piece. The piece count is bumped, and the new count becomes the compression point,
            // where the later pieces are written before being shifted to the end.
            compress = ++piece;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        // Each piece holds at most four hex digits. A fifth leaves the cursor on a hex digit,
        // which the separator check below refuses.
        while (length < 4 && !done() && hex_digit(at(p)) >= 0) {
            value = value * 16 + static_cast<uint32_t>(hex_digit(at(p)));
            ++p;
            ++length;
        }
        if (!done() && at(p) == '.') {
            // The last 32 bits written as a dotted IPv4 address.
            if (length == 0) return std::nullopt;
            // The digits just read were the first IPv4 number, so the cursor backs up to read them
            // as decimal. With more than six pieces used, there is no room for the two pieces the
            // address fills.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!done()) {
                std::optional<uint32_t> v4;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (!done() && is_ascii_digit(at(p))) {
                    uint32_t digit = static_cast<uint32_t>(at(p) - '0');
                    if (!v4) {
                        v4 = digit;
                    } else if (*v4 == 0) {
                        return std::nullopt;  // no leading zeros
                    } else {
                        *v4 = *v4 * 10 + digit;
                    }
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                // Each two IPv4 numbers fill one 16-bit piece: 192.168 becomes 0xC0A8.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (!done() && at(p) == ':') {
            ++p;
            if (done()) return std::nullopt;
        } else if (!done()) {
            return std::nullopt;
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Pieces written after the compression point are swapped to the end, leaving zeros
        // between. For "1::2", piece ends at 3 and compress is 2, so one swap moves address[2] to
        // address[7], giving 1:0:0:0:0:0:0:2.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Lower-case hex pieces, the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
    std::optional<size_t> compress;
    // Starting best at 1 and comparing with a strict > is what picks the first run of two or more.
    // For 1:0:1:0:0:1:0:0 the run at index 3 is compressed, giving "1:0:1::1:0:0".
    size_t best = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before already ends with ':', so one more colon makes "::"; at index 0
            // both colons are written.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int d = (address[i] >> shift) & 0xF;
            // Leading zero digits are skipped, but the last digit is always written, so 0x0 prints
            // as "0" and 0x00ab as "ab".
            if (d == 0 && !started && shift != 0) continue;
            started = true;
            out += kHex[d];
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- domains ----

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One shared converter: ICU's IDNA object is immutable and safe to share
// between threads. The options are the ones browsers use.
const UIDNA* idna() {
    static const std::unique_ptr<UIDNA, IdnaCloser> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* raw =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        // A failed open leaves a null converter, and domain_to_ascii then refuses every name that
        // needs IDNA.
        if (U_FAILURE(status)) raw = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(raw);
    }();
    return converter.get();
}

// Errors browsers do not hold against a name: hyphen placement and DNS lengths
// (ICU cannot switch these checks off).
constexpr uint32_t kTolerated = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

constexpr size_t kMaxIdnaInput = size_t{1} << 28;

// Pure ASCII without an xn-- label needs no mapping beyond lower case. Labels already in punycode
// form go through ICU so that they are checked too.
bool needs_idna(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    for (auto label : split(domain, '.')) {
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-') {
            return true;
        }
    }
    return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    if (!needs_idna(domain)) {
        // Plain ASCII names map to their lower case and nothing else.
        out.reserve(domain.size());
        for (char c : domain) out.push_back(ascii_lower(c));
    } else {
        const UIDNA* converter = idna();
        // ICU counts in int32_t; no real host comes near.
        if (converter == nullptr || domain.size() > kMaxIdnaInput) return std::nullopt;
        // Twice the input plus 16 bytes is the first guess. On overflow ICU reports the needed
        // length n, and one retry gets exactly that; a second overflow is a failure status and
        // returns none.
        out.assign(domain.size() * 2 + 16, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            int32_t n = uidna_nameToASCII_UTF8(converter, domain.data(),
                                               static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
                out.assign(static_cast<size_t>(n), '\0');
                continue;
            }
            // Errors outside kTolerated refuse the name even when ICU produced output.
            if (U_FAILURE(status) || (info.errors & ~kTolerated) != 0) return std::nullopt;
            out.resize(static_cast<size_t>(n));
            break;
        }
    }
    if (out.empty()) return std::nullopt;
    // Both paths end here, so plain ASCII names are checked against the forbidden characters too,
    // and a converted name must be pure ASCII.
    for (char c : out) {
        if (is_forbidden_domain_char(c) || static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;
        }
    }
    return out;
}

// Hosts of schemes browsers know nothing about: kept as written, controls and
// non-ASCII percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : input) {
        if (is_forbidden_host_char(c)) return std::nullopt;
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x1F || u >= 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (!special) return parse_opaque_host(input);
    // Escapes are decoded before IDNA, and the result is repaired to valid UTF-8, so "%41" names
    // the same host as "a".
    auto ascii = domain_to_ascii(to_valid_utf8(percent_decode(input)));
    if (!ascii) return std::nullopt;
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// "host[:port]" after any user info; `rest` starts right after the slashes.
std::optional<ParsedUrl> parse_authority(ParsedUrl url, std::string_view rest, bool special) {
    size_t end = rest.find_first_of(special ? "/?#\\" : "/?#");
    std::string_view authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
    // The last '@' ends the user info; a name and password may hold '@' too.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }
    size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        // Colons inside brackets belong to an IPv6 address; the first colon outside them starts
        // the port.
        if (c == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos)) return std::nullopt;
    url.host = parse_host(host_text, special);
    if (!url.host) return std::nullopt;
    if (colon == std::string_view::npos) return url;

    std::string_view port_text = authority.substr(colon + 1);
    uint32_t port = 0;
    for (char c : port_text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // The port is checked after every digit, so a long digit run cannot overflow. An empty
        // port after the colon leaves no port.
        if (port > 65535) return std::nullopt;
    }
    if (!port_text.empty() && default_port(url.scheme) != port) {
        url.port = static_cast<uint16_t>(port);
    }
    return url;
}

// file: URLs have a host (empty unless written after "//") but no user info or port.
std::optional<ParsedUrl> parse_file(ParsedUrl url, std::string_view rest) {
    url.host = "";
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    // Fewer than two slashes means no authority, and the URL keeps its empty host.
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return url;
    rest.remove_prefix(2);
    std::string_view host_text = rest.substr(0, rest.find_first_of("/\\?#"));
    // "file://C:/x" names a drive, not a host.
    bool drive_letter = host_text.size() == 2 && is_ascii_alpha(host_text[0]) &&
                        (host_text[1] == ':' || host_text[1] == '|');
    if (host_text.empty() || drive_letter) return url;
    url.host = parse_host(host_text, true);
    if (!url.host) return std::nullopt;
    if (*url.host == "localhost") url.host = "";
    return url;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view input) {
    const std::string text = clean_input(input);
    std::string_view s = text;
    // The scheme starts with a letter, followed by letters, digits, '+', '-' and '.', up to the
    // first colon. Text with no colon fails.
    if (s.empty() || !is_ascii_alpha(s[0])) return std::nullopt;
    size_t colon = 1;
    while (colon < s.size() && (is_ascii_alpha(s[colon]) || is_ascii_digit(s[colon]) ||
                                s[colon] == '+' || s[colon] == '-' || s[colon] == '.')) {
        ++colon;
    }
    if (colon == s.size() || s[colon] != ':') return std::nullopt;

    ParsedUrl url;
    for (char c : s.substr(0, colon)) url.scheme.push_back(ascii_lower(c));
    std::string_view rest = s.substr(colon + 1);

    if (url.scheme == "file") return parse_file(std::move(url), rest);
    if (is_special(url.scheme)) {
        // Any run of slashes and backslashes, even none ("http:example.com").
        rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
        return parse_authority(std::move(url), rest, true);
    }
    // Non-special schemes have an authority only when exactly "//" follows; backslashes do not
    // count here.
    if (rest.substr(0, 2) == "//") return parse_authority(std::move(url), rest.substr(2), false);
    // A path alone ("mailto:x", "foo:/x"): no host at all.
    return url;
}

}  // namespace quorvel
