// Finding the page address of a browser's window in the desktop's
// accessibility tree: the focused element first, then the window's edits,
// combo boxes and documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/address_bar.h"

namespace quorvel::services {

// The element's value, else its name, trimmed, when it looks like an address.
std::optional<std::string> element_url_value(platform::UiElement& element);

// The address shown in the first top-level window of process `pid`, read from
// a fresh look at the tree; none without a source, a tree, such a window or an
// address in it.
std::optional<std::string> read_address(platform::AddressBarSource* source, uint32_t pid);

}  // namespace quorvel::services
