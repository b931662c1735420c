// The strict reader of stored texts and the context-rule readers built on it:
// what they accept is written back and reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/strict_json.h"
#include "db/records/context.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

// Watches every hook and refuses a few shapes, so that refusals from each hook
// are reached too.
class Watcher final : public JsonObserver {
  public:
    Verdict top_key(std::string_view key) override {
        return key == "stop" ? Verdict{Refusal{"key"}} : std::nullopt;
    }
    Verdict top_member_opens(std::string_view key, Json::value_t /*kind*/) override {
        return key == "open" ? Verdict{Refusal{"opens", false}} : std::nullopt;
    }
    Verdict top_member(std::string_view /*key*/, const Json& value) override {
        return value.is_boolean() && !value.get<bool>() ? Verdict{Refusal{"member"}} : std::nullopt;
    }
    Verdict top_element_opens(size_t index, Json::value_t /*kind*/) override {
        return index == 3 ? Verdict{Refusal{"element opens"}} : std::nullopt;
    }
    Verdict top_element(size_t /*index*/, const Json& value) override {
        return value.is_null() ? Verdict{Refusal{"element", false}} : std::nullopt;
    }
    Verdict top_value(const Json& value) override {
        return value.is_string() ? Verdict{Refusal{"value"}} : std::nullopt;
    }
};

template <typename Rule>
void check_rule(std::string_view text) {
    auto rule = Rule::deserialize(text);
    if (!rule) return;
    std::string written = rule->serialize();
    auto again = Rule::deserialize(written);
    QV_FUZZ_CHECK(again.has_value() && *again == *rule);
    auto from_arg = Rule::from_command_arg(db::to_json(*rule));
    QV_FUZZ_CHECK(from_arg.has_value() && *from_arg == *rule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = read_strict_json(text);
    if (value) {
        auto again = read_strict_json(dump_json(*value));
        QV_FUZZ_CHECK(again.has_value() && *again == *value);
    } else {
        QV_FUZZ_CHECK(!value.error().text().empty());
    }

    Watcher watcher;
    auto watched = read_strict_json(text, &watcher);
    // Watching can only refuse more.
    if (watched) QV_FUZZ_CHECK(value.has_value() && *watched == *value);

    check_rule<db::ContextCondition>(text);
    check_rule<db::ContextAction>(text);
    return 0;
}
