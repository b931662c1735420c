#include "common/json.h"

#include <exception>
#include <utility>
#include <vector>

namespace quorvel {

std::string dump_json(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only allocation failure is left; an empty document is the least harm.
        return "null";
    }
}

namespace {

// Counts members per open object and levels of nesting, and hands every event on
// to the builder Json::parse itself uses (a detail class of the library, whose
// shape has held across its 3.x releases), so an accepted text gives exactly
// Json::parse's value.
class BoundedBuilder {
  public:
    BoundedBuilder(Json& root, size_t max_keys, size_t max_nesting)
        : dom_(root, /*allow_exceptions=*/false), max_keys_(max_keys), max_nesting_(max_nesting) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& raw) {
        return dom_.number_float(value, raw);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }

    bool start_object(size_t size) { return open() && dom_.start_object(size); }
    bool start_array(size_t size) { return open() && dom_.start_array(size); }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool end_array() {
        keys_.pop_back();
        return dom_.end_array();
    }

    bool key(Json::string_t& key) {
        // Refused before the key over the cap is looked up or stored.
        if (++keys_.back() > max_keys_) return false;
        return dom_.key(key);
    }

    template <typename Exception>
    bool parse_error(size_t position, const std::string& last_token, const Exception& ex) {
        return dom_.parse_error(position, last_token, ex);
    }

    bool errored() const { return dom_.is_errored(); }

  private:
    bool open() {
        if (keys_.size() >= max_nesting_) return false;
        keys_.push_back(0);
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    size_t max_keys_;
    size_t max_nesting_;
    std::vector<size_t> keys_;  // members read so far, one entry per open array or object
};

}  // namespace

std::optional<Json> parse_json_bounded(std::string_view text, size_t max_object_keys,
                                       size_t max_nesting) {
    try {
        Json root;
        BoundedBuilder builder(root, max_object_keys, max_nesting);
        bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                  nlohmann::detail::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
        if (!ok || builder.errored()) return std::nullopt;
        return root;
    } catch (const std::exception&) {
        // Only allocation failure is left.
        return std::nullopt;
    }
}

}  // namespace quorvel
