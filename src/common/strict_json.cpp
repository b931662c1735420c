/*
 * Drives the JSON library's SAX parser over the text through an iterator that counts the bytes
 * handed out and a handler that builds the value itself, with a stack of pointers to the open
 * arrays and objects. Each event moves the handler's end offset, which gives errors and refusals
 * their position. Events at the outermost level go to the optional JsonObserver, whose refusal
 * stops the parse. Once the value is complete, any later library error becomes "trailing
 * characters", and read_strict_json turns the handler's state into a value or a StrictJsonError.
 */
#include "common/strict_json.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvel {

std::string StrictJsonError::text() const {
    if (!position) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

JsonPosition position_at(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    JsonPosition pos;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++pos.line;
            line_start = i + 1;
        }
    }
    pos.column = offset - line_start;
    return pos;
}

// The lexer pulls characters through this iterator; the count of characters
// pulled tells where the reader stands when an event arrives.
class CountingIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* base, const char* p, size_t* consumed)
        : base_(base), p_(p), consumed_(consumed) {}

    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        if (consumed_ != nullptr) *consumed_ = static_cast<size_t>(p_ - base_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    // Only the position is compared, so the counting begin iterator meets the counterless end
    // iterator.
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

  private:
    const char* base_ = nullptr;
    const char* p_ = nullptr;
    size_t* consumed_ = nullptr;
};

// The library's texts start with "[json.exception.parse_error.101] parse error at
// line 1, column 4: "; the position is written our own way instead.
std::string library_message(const std::exception& ex) {
    std::string_view msg = ex.what();
    if (msg.starts_with("[json.exception.")) {
        size_t close = msg.find("] ");
        if (close != std::string_view::npos) msg.remove_prefix(close + 2);
    }
    // The second strip removes the library's own location up to the first ": "; a message matching
    // neither prefix comes back whole.
    if (msg.starts_with("parse error")) {
        size_t colon = msg.find(": ");
        if (colon != std::string_view::npos) msg.remove_prefix(colon + 2);
    }
    return std::string(msg);
}

// Each callback returns false to stop the parse, after storing the reason in error_.
class Handler {
  public:
    Handler(std::string_view text, const size_t* consumed, JsonObserver* observer)
        : text_(text), consumed_(consumed), observer_(observer) {}

    bool null() { return scalar(Json(nullptr), false); }
    bool boolean(bool value) { return scalar(Json(value), false); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value), true); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value), true); }
    bool number_float(Json::number_float_t value, const Json::string_t& /*raw*/) {
        return scalar(Json(value), true);
    }
    bool string(Json::string_t& value) { return scalar(Json(std::move(value)), false); }
    bool binary(Json::binary_t& /*value*/) {
        // JSON text has no binary values.
        end_ = *consumed_;
        return refuse({"unexpected binary value", true});
    }

    bool start_object(size_t /*size*/) { return open(Json::object(), Json::value_t::object); }
    bool start_array(size_t /*size*/) { return open(Json::array(), Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key) {
        end_ = *consumed_;
        key_ = std::move(key);
        // Size 1 means a key of the outermost object; top_key_ keeps it for that member's later
        // hooks while nested keys overwrite key_.
        if (stack_.size() == 1) {
            top_key_ = key_;
            if (observer_ != nullptr) {
                if (auto verdict = observer_->top_key(top_key_)) return refuse(std::move(*verdict));
            }
        }
        return true;
    }

    bool parse_error(size_t position, const std::string& /*last_token*/, const std::exception& ex) {
        if (done_) {
            // The value was complete: whatever the lexer choked on is left over.
            size_t i = end_;
            while (i < text_.size() && is_json_space(text_[i])) ++i;
            error_ = StrictJsonError{"trailing characters", position_at(text_, i + 1)};
        } else {
            error_ = StrictJsonError{library_message(ex), position_at(text_, position)};
        }
        return false;
    }

    std::optional<StrictJsonError>& error() { return error_; }
    bool done() const { return done_; }
    Json& root() { return root_; }

  private:
    using Verdict = JsonObserver::Verdict;

    bool refuse(JsonObserver::Refusal refusal) {
        std::optional<JsonPosition> pos;
        // The position points just past the last token seen.
        if (refusal.with_position) pos = position_at(text_, end_);
        error_ = StrictJsonError{std::move(refusal.message), pos};
        return false;
    }

    // Where a number token ends. The lexer has read one character past a number to
    // see that it ended, so the count of characters read is one too far.
    size_t number_end(size_t from) const {
        // Starts at the previous token's end and skips the separators between: in "[12,3]" the
        // value 12 ends at offset 3 and, after the comma, 3 ends at 5.
        size_t i = from;
        size_t n = text_.size();
        while (i < n && (is_json_space(text_[i]) || text_[i] == ',' || text_[i] == ':')) ++i;
        if (i < n && text_[i] == '-') ++i;
        // A leading 0 stands alone, since JSON allows no digits after it; a '.' counts only when a
        // digit follows.
        if (i < n && text_[i] == '0') {
            ++i;
        } else {
            while (i < n && is_digit(text_[i])) ++i;
        }
        if (i + 1 < n && text_[i] == '.' && is_digit(text_[i + 1])) {
            ++i;
            while (i < n && is_digit(text_[i])) ++i;
        }
        if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
            ++i;
            if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
            while (i < n && is_digit(text_[i])) ++i;
        }
        return i;
    }

    // Puts the value where the reader stands (as root, appended to an array, or under key_) and
    // returns its address for open() to keep on the stack.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key keeps its first place and takes the last value.
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool scalar(Json&& value, bool is_number) {
        end_ = is_number ? number_end(end_) : *consumed_;
        Json* slot = place(std::move(value));
        return completed(*slot);
    }

    bool open(Json&& container, Json::value_t kind) {
        end_ = *consumed_;
        // At most 127 containers are open together; the 128th is refused before it is placed.
        if (stack_.size() + 1 > kMaxJsonDepth) return refuse({"recursion limit exceeded", true});
        // Size 1 means the new container is a direct child of the outermost value; deeper levels
        // are not reported.
        if (observer_ != nullptr && stack_.size() == 1) {
            Verdict verdict = stack_.front()->is_object()
                                  ? observer_->top_member_opens(top_key_, kind)
                                  : observer_->top_element_opens(top_index_, kind);
            if (verdict) return refuse(std::move(*verdict));
        }
        // A container gains no member while a child of it is open, so each pointer on the stack
        // stays valid until popped.
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        end_ = *consumed_;
        // Popping first lets completed() see the parent's depth, so a child of the outermost value
        // is reported as its member or element.
        const Json* value = stack_.back();
        stack_.pop_back();
        return completed(*value);
    }

    // A value has been read whole; tells the observer when it belongs to the
    // outermost level.
    bool completed(const Json& value) {
        Verdict verdict;
        if (stack_.empty()) {
            if (observer_ != nullptr) verdict = observer_->top_value(value);
            // done_ tells parse_error that what follows is trailing input and tells
            // read_strict_json that a value was read; a refused top value leaves it false.
            if (!verdict) done_ = true;
        } else if (stack_.size() == 1) {
            if (stack_.front()->is_object()) {
                if (observer_ != nullptr) verdict = observer_->top_member(top_key_, value);
            } else {
                if (observer_ != nullptr) verdict = observer_->top_element(top_index_, value);
                // The index advances for every element, with or without an observer, after its
                // opens and completed hooks both saw the same number.
                ++top_index_;
            }
        }
        if (verdict) return refuse(std::move(*verdict));
        return true;
    }

    std::string_view text_;
    const size_t* consumed_;
    JsonObserver* observer_;

    Json root_;
    std::vector<Json*> stack_;
    std::string key_;
    std::string top_key_;
    size_t top_index_ = 0;
    size_t end_ = 0;  // just past the last token the handler has seen
    bool done_ = false;
    std::optional<StrictJsonError> error_;
};

}  // namespace

Result<Json, StrictJsonError> read_strict_json(std::string_view text, JsonObserver* observer) {
    // The library would skip a byte order mark; a stored value never starts with one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return StrictJsonError{"syntax error while parsing value - byte order mark",
                               JsonPosition{1, 1}};
    }
    size_t consumed = 0;
    Handler handler(text, &consumed, observer);
    try {
        CountingIterator first(text.data(), text.data(), &consumed);
        CountingIterator last(text.data(), text.data() + text.size(), nullptr);
        // In strict mode the library treats anything after the value as an error, which reaches
        // parse_error; comments are refused.
        bool ok = Json::sax_parse(first, last, &handler, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
        // A refusal or parse error stored by the handler takes precedence over the library's
        // return value.
        if (handler.error()) return std::move(*handler.error());
        // Any other stop without a whole value is reported as end of input at the text's last
        // byte.
        if (!ok || !handler.done()) {
            return StrictJsonError{"EOF while parsing a value", position_at(text, text.size())};
        }
    } catch (const std::exception& ex) {
        // An exception from outside the library's error path, such as one escaping an observer
        // hook, carries no position.
        return StrictJsonError{ex.what(), std::nullopt};
    }
    return std::move(handler.root());
}

}  // namespace quorvel
