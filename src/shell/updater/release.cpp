/*
 * Parses the JSON release description into a Release for one platform. The version must be a
 * string that parses as a semantic version, notes may be missing, and `platforms` must be an
 * object. A missing entry for the platform is not an error here: `package` is simply left empty.
 */
#include "shell/updater/release.h"

#include <fmt/format.h>

#include "common/json.h"

namespace quorvel::shell::updater {

// The key is fixed at compile time from the OS and CPU macros. Any other combination gives
// "unknown", which normally matches no entry, so `package` stays empty.
std::string_view platform_key() {
#if defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
    return "windows-x86_64";
#elif defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#else
    return "unknown";
#endif
}

Result<Release> parse_release(std::string_view text, std::string_view platform) {
    // With exceptions off, malformed text becomes a discarded value instead of throwing. That way
    // every parse failure comes back as an AppError.
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return AppError::internal("the release description is not valid JSON");
    if (!doc.is_object()) return AppError::internal("the release description is not a JSON object");

    Release release;
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) {
        return AppError::internal("the release description has no version text");
    }
    release.version_text = version->get<std::string>();
    auto parsed = parse_semver(release.version_text);
    if (!parsed) {
        return AppError::internal(fmt::format(
            "the offered version \"{}\" is not a semantic version", release.version_text));
    }
    release.version = std::move(*parsed);

    auto notes = doc.find("notes");
    // An absent or null `notes` leaves `notes` empty; a number, array or object fails the whole
    // parse.
    if (notes != doc.end() && !notes->is_null()) {
        if (!notes->is_string()) return AppError::internal("the release notes are not text");
        release.notes = notes->get<std::string>();
    }

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
        return AppError::internal("the release description has no platforms");
    }
    auto entry = platforms->find(platform);
    // The caller decides what a missing entry means. When the entry is present, it must be an
    // object with string `url` and `signature` fields.
    if (entry != platforms->end()) {
        auto url = entry->find("url");
        auto signature = entry->find("signature");
        if (!entry->is_object() || url == entry->end() || !url->is_string() ||
            signature == entry->end() || !signature->is_string()) {
            return AppError::internal(
                fmt::format("the release's entry for {} lacks a url or a signature", platform));
        }
        release.package = PackageRef{url->get<std::string>(), signature->get<std::string>()};
    }
    return release;
}

}  // namespace quorvel::shell::updater
