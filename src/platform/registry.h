// Reading the system's settings store, laid out as Windows lays out its
// registry: hives holding keys ("SOFTWARE\\...\\Uninstall", backslash
// separated) that hold named values and subkeys. The callers' algorithms run
// unchanged on any store that answers these reads: a fixture table in tests,
// and on Linux a view built from what this system keeps elsewhere (the
// desktop entries of installed programs).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

struct RegistryValue {
    enum class Type { Text, ExpandText, MultiText, Number, Binary };
    Type type = Type::Text;
    // Text types: UTF-8 as stored (no environment references expanded), the
    // strings of a multi-text joined by line feeds, trailing NULs removed.
    // Other types: empty.
    std::string text;

    bool is_text() const {
        return type == Type::Text || type == Type::ExpandText || type == Type::MultiText;
    }
};

class Registry {
  public:
    virtual ~Registry() = default;
    // The names of the key's subkeys in the store's own order; none when the
    // key cannot be opened for reading.
    virtual std::optional<std::vector<std::string>> subkeys(RegistryHive hive,
                                                            std::string_view key) = 0;
    // The named value of the key ("" names the key's default value); none when
    // the key or the value cannot be read.
    virtual std::optional<RegistryValue> value(RegistryHive hive, std::string_view key,
                                               std::string_view name) = 0;
};

// A registry held in memory: what tests fill, and what a platform without a
// registry builds from its own sources.
class TableRegistry final : public Registry {
  public:
    // Adds a key (and the keys on its path) if missing; subkeys keep the order
    // they were added in.
    void add_key(RegistryHive hive, std::string_view key);
    void set_value(RegistryHive hive, std::string_view key, std::string_view name,
                   RegistryValue value);

    std::optional<std::vector<std::string>> subkeys(RegistryHive hive,
                                                    std::string_view key) override;
    std::optional<RegistryValue> value(RegistryHive hive, std::string_view key,
                                       std::string_view name) override;

  private:
    struct Key {
        std::string name;
        std::vector<std::pair<std::string, RegistryValue>> values;
        std::vector<std::unique_ptr<Key>> children;
    };
    Key* find(RegistryHive hive, std::string_view key, bool create);

    Key current_user_;
    Key local_machine_;
};

// This platform's registry: on Linux, the installed programs' desktop entries
// presented as Uninstall keys (see the implementation for the mapping).
std::unique_ptr<Registry> make_system_registry();

}  // namespace quorvel::platform
