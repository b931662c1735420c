/*
 * Searches a browser window's accessibility elements for text that looks like an address.
 * read_address finds the process's top-level window, then tries the focused element and then three
 * element kinds in turn. Each candidate goes through element_url_value, which trims it and screens
 * it with looks_like_url. The first match wins, so the order of the searches decides which text is
 * returned.
 */
#include "services/address_bar_reader/address_search.h"

#include <string_view>

#include "common/log.h"
#include "common/text.h"
#include "services/address_bar_reader/address.h"

namespace quorvel::services {

namespace {

std::optional<std::string> url_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Trimmed before the check, so a value padded with spaces at either end still passes
    // looks_like_url's no-space test.
    std::string_view trimmed = trim_unicode(*text);
    if (!looks_like_url(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

// The first of the window's descendants of `kind` that holds an address.
std::optional<std::string> first_url_among(platform::ElementTree& tree, platform::UiElement& window,
                                           platform::ElementKind kind) {
    auto found = tree.descendants(window, kind);
    if (!found) return std::nullopt;
    for (auto& element : *found) {
        // Null entries are skipped rather than ending the search.
        if (!element) continue;
        if (auto url = element_url_value(*element)) return url;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> element_url_value(platform::UiElement& element) {
    if (auto url = url_text(element.value())) return url;
    // The name is tried only when the value is missing or does not look like an address.
    return url_text(element.name());
}

std::optional<std::string> read_address(platform::AddressBarSource* source, uint32_t pid) {
    if (source == nullptr) return std::nullopt;
    auto tree = source->open_tree();
    if (!tree) return std::nullopt;
    auto windows = tree->top_level_windows();
    if (!windows) return std::nullopt;
    auto logger = log::get("address_bar_reader");
    logger->debug("UIA: found {} top-level windows; looking for pid={}", windows->size(), pid);

    platform::UiElement* window = nullptr;
    for (auto& candidate : *windows) {
        // The search stops at the first match, so any further window of the same process is never
        // looked at.
        if (candidate && candidate->process_id() == pid) {
            window = candidate.get();
            break;
        }
    }
    if (window == nullptr) return std::nullopt;

    // While the user types in the address bar, it has the focus.
    if (auto focused = tree->focused_element(); focused && focused->process_id() == pid) {
        if (auto url = element_url_value(*focused)) {
            logger->debug("UIA: URL from focused element: {}", *url);
            return url;
        }
    }
    if (auto url = first_url_among(*tree, *window, platform::ElementKind::Edit)) {
        logger->debug("UIA: URL from {} descendant: {}", "Edit", *url);
        return url;
    }
    if (auto url = first_url_among(*tree, *window, platform::ElementKind::ComboBox)) {
        logger->debug("UIA: URL from {} descendant: {}", "ComboBox", *url);
        return url;
    }
    if (auto url = first_url_among(*tree, *window, platform::ElementKind::Document)) {
        logger->debug("UIA: URL from document descendant: {}", *url);
        return url;
    }
    logger->debug("UIA: no URL found for pid={}", pid);
    return std::nullopt;
}

}  // namespace quorvel::services
