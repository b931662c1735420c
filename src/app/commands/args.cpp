// Argument decoding and the shell's own rejection texts.
#include <fmt/format.h>

#include "app/commands/command.h"

namespace quorvel::app {

// The command and the key each appear twice; for command "list" and key "id" the text reads
// "invalid args `id` for command `list`: command list missing required key id".
std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, command, command, key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Names the kind of JSON value that was found, so the page sees what arrived as well as what was
// wanted.
std::string invalid_type_reason(const Json& found, std::string_view expected) {
    std::string what;
    switch (found.type()) {
        case Json::value_t::null:
            what = "null";
            break;
        case Json::value_t::boolean:
            what = fmt::format("boolean `{}`", found.get<bool>());
            break;
        // The JSON library keeps signed and unsigned integers apart; each is read in its own type
        // so that large unsigned values print in full.
        case Json::value_t::number_integer:
            what = fmt::format("integer `{}`", found.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            what = fmt::format("integer `{}`", found.get<uint64_t>());
            break;
        case Json::value_t::number_float:
            // Printed as JSON text so the value appears as sent, such as `5.0`.
            what = fmt::format("floating point `{}`", dump_json(found));
            break;
        case Json::value_t::string:
            what = fmt::format("string {}", dump_json(found));
            break;
        case Json::value_t::array:
            what = "sequence";
            break;
        case Json::value_t::object:
            what = "map";
            break;
        // Covers the remaining JSON kinds, such as binary or discarded values.
        default:
            what = "value";
            break;
    }
    return fmt::format("invalid type: {}, expected {}", what, expected);
}

namespace {

// An empty error text means "absent": the caller words it as a missing key.
ArgError absent() {
    // The empty reason is the only sign of absence; every refusal below carries a non-empty text.
    return {};
}
ArgError refuse(std::string reason) {
    return {std::move(reason)};
}

}  // namespace

Result<std::string, ArgError> ArgDecoder<std::string>::decode(const Json* v) {
    if (v == nullptr) return absent();
    if (!v->is_string()) return refuse(invalid_type_reason(*v, "a string"));
    return v->get<std::string>();
}

Result<int64_t, ArgError> ArgDecoder<int64_t>::decode(const Json* v) {
    if (v == nullptr) return absent();
    // Only numbers written without fraction or exponent, within the signed 64-bit range.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // For example, 9223372036854775808 (2^63) is refused with "invalid value: integer
        // `9223372036854775808`, expected i64".
        if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
        return refuse(fmt::format("invalid value: integer `{}`, expected i64", u));
    }
    // Floats land here even without a fraction, so 5.0 is refused as an i64.
    return refuse(invalid_type_reason(*v, "i64"));
}

Result<bool, ArgError> ArgDecoder<bool>::decode(const Json* v) {
    if (v == nullptr) return absent();
    if (!v->is_boolean()) return refuse(invalid_type_reason(*v, "a boolean"));
    return v->get<bool>();
}

Result<std::vector<std::string>, ArgError> ArgDecoder<std::vector<std::string>>::decode(
    const Json* v) {
    if (v == nullptr) return absent();
    if (!v->is_array()) return refuse(invalid_type_reason(*v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const Json& item : *v) {
        // The first non-string item refuses the whole list; the reason names the item's kind but
        // not its position.
        if (!item.is_string()) return refuse(invalid_type_reason(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::optional<std::string>, ArgError> ArgDecoder<std::optional<std::string>>::decode(
    const Json* v) {
    // Absent and null both give an empty optional, so an optional key never produces a missing-key
    // rejection.
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return refuse(invalid_type_reason(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<int64_t>, ArgError> ArgDecoder<std::optional<int64_t>>::decode(const Json* v) {
    if (v == nullptr || v->is_null()) return std::optional<int64_t>();
    // Any other value decodes as the plain type, giving the same refusals and texts.
    auto decoded = ArgDecoder<int64_t>::decode(v);
    if (!decoded) return decoded.error();
    return std::optional<int64_t>(*decoded);
}

Result<std::optional<bool>, ArgError> ArgDecoder<std::optional<bool>>::decode(const Json* v) {
    if (v == nullptr || v->is_null()) return std::optional<bool>();
    auto decoded = ArgDecoder<bool>::decode(v);
    if (!decoded) return decoded.error();
    return std::optional<bool>(*decoded);
}

// Success replies with true and the answer's JSON text; failure replies with false and the
// AppError's JSON form, so the page tells the two apart by the flag.
void send_reply(ReplyFn& reply, const Result<Json>& answer) {
    if (answer) {
        reply(CommandReply{true, dump_json(*answer)});
    } else {
        reply(CommandReply{false, dump_json(answer.error().to_json())});
    }
}

}  // namespace quorvel::app
