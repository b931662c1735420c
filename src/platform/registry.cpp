/*
 * An in-memory tree per hive: each key holds named values and its child keys in a list. Every read
 * and write goes through find, which walks the backslash-separated path one part at a time; for
 * writes it makes the keys that are missing. Names compare ignoring ASCII case, so "Software" and
 * "SOFTWARE" reach the same key.
 */
#include "platform/registry.h"

#include "common/text.h"

namespace quorvel::platform {

namespace {

// Key and value names compare as Windows compares them: ignoring letter case.
bool same_name(std::string_view a, std::string_view b) {
    return equals_ignore_ascii_case(a, b);
}

}  // namespace

// Empty parts are skipped, so a doubled, leading or trailing backslash changes nothing, and an
// empty path answers the hive's root. Among several matching children, the last one is taken.
TableRegistry::Key* TableRegistry::find(RegistryHive hive, std::string_view key, bool create) {
    Key* at = hive == RegistryHive::CurrentUser ? &current_user_ : &local_machine_;
    while (!key.empty()) {
        size_t cut = key.find('\\');
        std::string_view part = key.substr(0, cut);
        key = cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1);
        if (part.empty()) continue;
        Key* next = nullptr;
        for (auto& child : at->children) {
            if (same_name(child->name, part)) next = child.get();
        }
        if (next == nullptr) {
            if (!create) return nullptr;
            // A new key keeps the case of the name it was first given and goes at the end, which
            // keeps subkeys in the order they were added.
            at->children.push_back(std::make_unique<Key>());
            next = at->children.back().get();
            next->name = std::string(part);
        }
        at = next;
    }
    return at;
}

void TableRegistry::add_key(RegistryHive hive, std::string_view key) {
    find(hive, key, true);
}

void TableRegistry::set_value(RegistryHive hive, std::string_view key, std::string_view name,
                              RegistryValue value) {
    Key* k = find(hive, key, true);
    for (auto& [n, v] : k->values) {
        if (same_name(n, name)) {
            v = std::move(value);
            return;
        }
    }
    k->values.emplace_back(std::string(name), std::move(value));
}

std::optional<std::vector<std::string>> TableRegistry::subkeys(RegistryHive hive,
                                                               std::string_view key) {
    Key* k = find(hive, key, false);
    if (k == nullptr) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& child : k->children) names.push_back(child->name);
    return names;
}

std::optional<RegistryValue> TableRegistry::value(RegistryHive hive, std::string_view key,
                                                  std::string_view name) {
    Key* k = find(hive, key, false);
    if (k == nullptr) return std::nullopt;
    for (const auto& [n, v] : k->values) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
