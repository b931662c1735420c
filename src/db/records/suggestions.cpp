/*
 * Writes website suggestions and dismissals as JSON and reads the stored dismissal list back. The
 * reader works from the JSON parser's events rather than a parsed tree. It tracks the nesting
 * depth, which known key a pending string belongs to, and a bitmask of the fields seen in the
 * current element. Any event answering false refuses the whole text.
 */
#include "db/records/suggestions.h"

namespace quorvel::db {

namespace {

using RawJson = nlohmann::json;

// Reads the dismissal list straight from the parser's events, so that a field given
// twice is caught (a parsed object would keep only one of them).
class DismissalListReader {
  public:
    bool null() { return other_value(); }
    bool boolean(bool) { return other_value(); }
    bool number_integer(RawJson::number_integer_t) { return other_value(); }
    bool number_unsigned(RawJson::number_unsigned_t) { return other_value(); }
    bool number_float(RawJson::number_float_t, const RawJson::string_t&) { return other_value(); }
    bool binary(RawJson::binary_t&) { return other_value(); }

    bool string(RawJson::string_t& value) {
        if (depth_ == kElementDepth && field_ != nullptr) {
            *field_ = value;
            field_ = nullptr;
            return true;
        }
        return other_value();
    }

    // An object at list depth starts a new element, so the buffer and the seen mask start over.
    // Anywhere else an object is accepted only under an unused key inside an element, which also
    // refuses a top-level object.
    bool start_object(std::size_t) {
        if (depth_ == kListDepth) {
            current_ = {};
            seen_ = 0;
        } else if (!container_allowed()) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool key(RawJson::string_t& name) {
        if (depth_ != kElementDepth) return true;
        field_ = nullptr;
        unsigned bit = 0;
        if (name == "domain") {
            bit = 1;
            field_ = &current_.domain;
        } else if (name == "dismissed_at") {
            bit = 2;
            field_ = &current_.dismissed_at;
        } else if (name == "kind") {
            bit = 4;
            field_ = &current_.kind;
        }
        // Each known key has its own bit, so a second occurrence is refused. An unknown key has
        // bit 0, so it passes any number of times.
        if ((seen_ & bit) != 0) return false;
        seen_ |= bit;
        return true;
    }

    bool end_object() {
        --depth_;
        if (depth_ == kListDepth) {
            // Closing an element needs all three bits, 1|2|4 = 7; an element with only domain and
            // kind leaves 5 and refuses the list.
            if (seen_ != 7) return false;
            list_.push_back(std::move(current_));
        }
        return true;
    }

    bool start_array(std::size_t) {
        // Only the outermost array opens at depth 0; an array placed directly in the list is not
        // an element object and is refused.
        if (depth_ != 0 && (depth_ == kListDepth || !container_allowed())) return false;
        ++depth_;
        return true;
    }

    bool end_array() {
        --depth_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    std::vector<DismissedSuggestion> take() { return std::move(list_); }

  private:
    static constexpr int kListDepth = 1;     // inside the top array
    static constexpr int kElementDepth = 2;  // inside one element object

    // Scalars are fine only as values of keys the list does not use.
    bool other_value() { return depth_ >= kElementDepth && !(depth_ == kElementDepth && field_); }
    bool container_allowed() const { return depth_ >= kElementDepth && field_ == nullptr; }

    int depth_ = 0;
    std::string* field_ = nullptr;
    unsigned seen_ = 0;
    DismissedSuggestion current_;
    std::vector<DismissedSuggestion> list_;
};

}  // namespace

Json to_json(const WebsiteSuggestion& suggestion) {
    return fields_json(suggestion, kWebsiteSuggestionFields);
}

Json to_json(const DismissedSuggestion& dismissal) {
    return fields_json(dismissal, kDismissedSuggestionFields);
}

Json to_json(const std::vector<DismissedSuggestion>& list) {
    Json out = Json::array();
    for (const auto& dismissal : list) out.push_back(to_json(dismissal));
    return out;
}

std::optional<std::vector<DismissedSuggestion>> parse_dismissed_suggestions(std::string_view text) {
    DismissalListReader reader;
    try {
        // A refused event, or a syntax error through parse_error, makes sax_parse answer false.
        // The catch also turns a thrown exception into none, so the caller sees a list or none.
        // "[]" gives an empty list.
        if (!RawJson::sax_parse(text, &reader)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return reader.take();
}

}  // namespace quorvel::db
