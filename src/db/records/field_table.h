// A record's fields listed once: the column each is stored in, the member it
// lands in and the JSON key it goes out under. The SELECT list, the row reader
// and the JSON writer all walk the same table, so the three cannot drift apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/json_value.h"
#include "common/result.h"
#include "common/time.h"
#include "db/instant.h"
#include "db/repo/readable_rows.h"
#include "db/sqlite.h"

namespace quorvel::db {

// How a column becomes its member.
enum class ColumnRead {
    Strict,        // as the member's type reads; any failure fails the row
    OrDefault,     // a value of another kind leaves the member's default (later columns)
    Repaired,      // text with invalid UTF-8 repaired, as report rows are read
    InstantOrNow,  // text that must be there; an instant that does not parse reads as now
    ByHand,        // selected, but the record's own reader maps it
    NotStored,     // no column: computed or built by a service, JSON only
};

template <typename Record, typename Member>
struct Field {
    using RecordType = Record;
    using MemberType = Member;
    std::string_view column;
    Member Record::*member;
    std::string_view key;
    ColumnRead read = ColumnRead::Strict;
    // The key is left out, rather than written as null, when the value is absent.
    bool key_optional = false;

    constexpr bool selected() const { return read != ColumnRead::NotStored; }
};

// A stored field whose column and JSON key share one name.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member,
                                      ColumnRead read = ColumnRead::Strict) {
    return {name, member, name, read};
}

// A stored field whose JSON key differs from its column.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view column, Member Record::*member,
                                      std::string_view key, ColumnRead read) {
    return {column, member, key, read};
}

// A field with no column.
template <typename Record, typename Member>
constexpr Field<Record, Member> json_field(std::string_view key, Member Record::*member) {
    return {"", member, key, ColumnRead::NotStored};
}

// A field with no column whose key appears only when it holds a value.
template <typename Record, typename Member>
constexpr Field<Record, Member> optional_key_field(std::string_view key, Member Record::*member) {
    return {"", member, key, ColumnRead::NotStored, true};
}

// ---- the SELECT list ----

// "a, b, c": the selected columns in table order, the order the reader maps them.
template <typename... Fields>
std::string column_list(const std::tuple<Fields...>& table) {
    std::string out;
    std::apply(
        [&](const auto&... f) {
            ((f.selected() ? (out += out.empty() ? "" : ", ", out += f.column, 0) : 0), ...);
        },
        table);
    return out;
}

// The position of a column in the SELECT list, or -1 when the table lacks it.
template <typename... Fields>
constexpr int column_index(const std::tuple<Fields...>& table, std::string_view column) {
    int index = 0;
    int found = -1;
    std::apply(
        [&](const auto&... f) {
            ((f.selected() ? (found = (found < 0 && f.column == column) ? index : found, ++index)
                           : 0),
             ...);
        },
        table);
    return found;
}

// ---- the row reader ----

// Stored instants are RFC 3339 text, read back as UTC.
template <>
struct ColumnReader<UtcTime> {
    static Result<UtcTime> read(const Row& row, int index) {
        QV_TRY(std::string text, row.get<std::string>(index));
        return parse_rfc3339_utc(text);
    }
};

namespace detail {

template <typename Member>
concept ColumnReadable = requires(const Row& row) {
    ColumnReader<Member>::read(row, 0);
};

template <typename Record, typename Member>
Result<void> read_field(const Row& row, int index, const Field<Record, Member>& f, Record& out) {
    if (f.read == ColumnRead::ByHand || f.read == ColumnRead::NotStored) return {};
    if constexpr (ColumnReadable<Member>) {
        switch (f.read) {
            case ColumnRead::Strict: {
                QV_TRY(out.*f.member, row.get<Member>(index));
                return {};
            }
            case ColumnRead::OrDefault: {
                if (auto value = row.get<Member>(index)) out.*f.member = std::move(*value);
                return {};
            }
            case ColumnRead::Repaired: {
                if constexpr (std::is_same_v<Member, std::string>) {
                    QV_TRY(out.*f.member, text_repaired(row, index));
                    return {};
                }
                break;
            }
            case ColumnRead::InstantOrNow: {
                if constexpr (std::is_same_v<Member, UtcTime>) {
                    QV_TRY(std::string text, row.get<std::string>(index));
                    auto parsed = parse_rfc3339_utc(text);
                    out.*f.member = parsed ? *parsed : now_utc();
                    return {};
                }
                break;
            }
            default:
                break;
        }
    }
    return AppError::internal("field table: read mode does not fit the member type");
}

}  // namespace detail

// Maps the selected columns by position, in table order, into `out` (whose
// other members keep their defaults). The first field that fails fails the row.
template <typename Record, typename... Fields>
Result<Record> read_fields(const Row& row, const std::tuple<Fields...>& table, Record out = {}) {
    Result<void> status;
    int index = 0;
    std::apply(
        [&](const auto&... f) {
            ((status = status ? detail::read_field(row, index, f, out) : std::move(status),
              index += f.selected() ? 1 : 0),
             ...);
        },
        table);
    if (!status) return std::move(status).error();
    return out;
}

// ---- the JSON writer ----

// Every field under its key, in table order.
template <typename Record, typename... Fields>
Json fields_json(const Record& record, const std::tuple<Fields...>& table) {
    Json out = Json::object();
    auto write = [&](const auto& f) {
        const auto& value = record.*f.member;
        if constexpr (requires { value.has_value(); }) {
            if (f.key_optional && !value.has_value()) return;
        }
        out[f.key] = json_value(value);
    };
    std::apply([&](const auto&... f) { (write(f), ...); }, table);
    return out;
}

}  // namespace quorvel::db
