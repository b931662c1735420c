/*
 * Keeps the end times of timed blocks and temporary unblocks as one JSON value in the settings
 * table, keyed by domain. Each public operation loads the whole value through read_timers, and
 * those that change it write it back whole through write_timers, so calls must not interleave. A
 * timed-block entry carries the blocked_websites row id it belongs to, and reads compare that id
 * with the domain's current row. Unblock entries are keyed by domain alone.
 */
#include "db/repo/block_timers.h"

#include <map>

#include "common/json.h"
#include "db/repo/settings.h"

namespace quorvel::db {

namespace {

// {"blocks": {domain: {"id": row, "until": secs[, "locked": true]}},
//  "unblocks": {domain: secs}}
struct Timers {
    // One timed block: its row id, its end in Unix seconds, and whether it is locked. Locked is
    // true only when the stored value is the boolean true.
    struct Block {
        int64_t id = 0;
        int64_t until = 0;
        bool locked = false;
    };
    // Both maps are ordered by domain, which gives list_block_timers its order.
    std::map<std::string, Block> blocks;
    std::map<std::string, int64_t> unblocks;
};

// A value that cannot be read holds no timers: the blocks then stay, which
// is the safe side.
Result<Timers> read_timers(Connection& conn) {
    QV_TRY(auto text, read_setting(conn, kSettingBlocklistTimers));
    Timers timers;
    // No setting yet means no timers.
    if (!text) return timers;
    // Parsed with exceptions off, so invalid text gives a non-object and returns the empty result
    // below.
    Json value = Json::parse(*text, nullptr, false);
    if (!value.is_object()) return timers;
    if (auto blocks = value.find("blocks"); blocks != value.end() && blocks->is_object()) {
        for (const auto& [domain, block] : blocks->items()) {
            // Each malformed entry is skipped on its own while the others still load. For example,
            // {"id": 3, "until": "x"} is dropped because both values must be integers.
            if (!block.is_object()) continue;
            auto id = block.find("id");
            auto until = block.find("until");
            if (id == block.end() || until == block.end() || !id->is_number_integer() ||
                !until->is_number_integer()) {
                continue;
            }
            auto locked = block.find("locked");
            timers.blocks[domain] = {
                id->get<int64_t>(), until->get<int64_t>(),
                locked != block.end() && locked->is_boolean() && locked->get<bool>()};
        }
    }
    if (auto unblocks = value.find("unblocks"); unblocks != value.end() && unblocks->is_object()) {
        for (const auto& [domain, until] : unblocks->items()) {
            // A non-integer end drops only that domain's unblock.
            if (until.is_number_integer()) timers.unblocks[domain] = until.get<int64_t>();
        }
    }
    return timers;
}

Result<void> write_timers(Connection& conn, const Timers& timers) {
    // With nothing left, the settings row is deleted rather than written as empty maps.
    if (timers.blocks.empty() && timers.unblocks.empty()) {
        QV_CHECK(conn.execute("DELETE FROM app_settings WHERE key = ?1", kSettingBlocklistTimers));
        return {};
    }
    Json blocks = Json::object();
    for (const auto& [domain, block] : timers.blocks) {
        blocks[domain] = Json{{"id", block.id}, {"until", block.until}};
        // Locked is written only when true; unlocked entries read back with the default false.
        if (block.locked) blocks[domain]["locked"] = true;
    }
    Json unblocks = Json::object();
    for (const auto& [domain, until] : timers.unblocks) unblocks[domain] = until;
    Json value{{"blocks", std::move(blocks)}, {"unblocks", std::move(unblocks)}};
    return write_setting(conn, kSettingBlocklistTimers, dump_json(value));
}

Result<std::optional<int64_t>> row_id_of(Connection& conn, std::string_view domain) {
    return conn.query_optional("SELECT id FROM blocked_websites WHERE domain = ?1",
                               column<int64_t>(0), domain);
}

Result<std::optional<std::string>> domain_of(Connection& conn, int64_t id) {
    return conn.query_optional("SELECT domain FROM blocked_websites WHERE id = ?1",
                               column<std::string>(0), id);
}

}  // namespace

Result<std::optional<BlockTimers>> find_block_timers(Connection& conn, std::string_view domain) {
    // A domain with no stored row reports nothing, even if an unblock is recorded for it.
    QV_TRY(auto id, row_id_of(conn, domain));
    if (!id) return std::optional<BlockTimers>();
    QV_TRY(Timers timers, read_timers(conn));
    BlockTimers out{*id, std::string(domain), std::nullopt, std::nullopt};
    // The block timer counts only for the same row. If the domain was removed and re-added as id
    // 9, an entry holding id 4 is ignored.
    if (auto it = timers.blocks.find(out.domain);
        it != timers.blocks.end() && it->second.id == *id) {
        out.blocked_until = it->second.until;
        out.locked = it->second.locked;
    }
    if (auto it = timers.unblocks.find(out.domain); it != timers.unblocks.end()) {
        out.unblocked_until = it->second;
    }
    return std::optional<BlockTimers>(std::move(out));
}

Result<std::vector<BlockTimers>> list_block_timers(Connection& conn) {
    QV_TRY(Timers timers, read_timers(conn));
    std::map<std::string, BlockTimers> out;
    bool forgot = false;
    // Erase returns the next entry, so the iterator advances by hand only for kept entries.
    for (auto it = timers.blocks.begin(); it != timers.blocks.end();) {
        QV_TRY(auto id, row_id_of(conn, it->first));
        // A row that is gone, or now has a different id than recorded, drops the timer. The pruned
        // map is written back once, after the loop.
        if (!id || *id != it->second.id) {
            it = timers.blocks.erase(it);
            forgot = true;
            continue;
        }
        auto& entry = out[it->first];
        entry.id = *id;
        entry.domain = it->first;
        entry.blocked_until = it->second.until;
        entry.locked = it->second.locked;
        ++it;
    }
    for (const auto& [domain, until] : timers.unblocks) {
        auto& entry = out[domain];
        // An empty domain marks an entry just created by operator[], meaning no surviving block
        // timer. Its id then comes from the row, or 0 when none is stored.
        if (entry.domain.empty()) {
            QV_TRY(auto id, row_id_of(conn, domain));
            entry.id = id.value_or(0);
            entry.domain = domain;
        }
        entry.unblocked_until = until;
    }
    // Saved only when something was pruned, so a plain listing does not rewrite the setting; a
    // failed save fails the listing.
    if (forgot) QV_CHECK(write_timers(conn, timers));
    std::vector<BlockTimers> list;
    list.reserve(out.size());
    for (auto& [domain, entry] : out) list.push_back(std::move(entry));
    return list;
}

Result<void> set_blocked_until(Connection& conn, int64_t id, std::optional<int64_t> until,
                               bool locked) {
    // An id with no row changes nothing and is no error.
    QV_TRY(auto domain, domain_of(conn, id));
    if (!domain) return {};
    QV_TRY(Timers timers, read_timers(conn));
    if (until) {
        // Keyed by domain, so this replaces any earlier timer for the domain, with its id, end and
        // lock.
        timers.blocks[*domain] = {id, *until, locked};
    } else {
        timers.blocks.erase(*domain);
    }
    return write_timers(conn, timers);
}

Result<bool> delete_timed_block(Connection& conn, int64_t id, int64_t until) {
    // The row delete and the timer removal are committed together at the end.
    QV_TRY(Transaction tx, Transaction::begin(conn));
    QV_TRY(auto domain, domain_of(conn, id));
    if (!domain) return false;
    QV_TRY(Timers timers, read_timers(conn));
    auto it = timers.blocks.find(*domain);
    // Acts only while the timer still names this row and ends exactly at until. If the block was
    // reset from 1000 to 2000, a call with 1000 answers false and the row stays.
    if (it == timers.blocks.end() || it->second.id != id || it->second.until != until) return false;
    timers.blocks.erase(it);
    QV_CHECK(conn.execute("DELETE FROM blocked_websites WHERE id = ?1", id));
    QV_CHECK(write_timers(conn, timers));
    QV_CHECK(tx.commit());
    return true;
}

Result<void> set_unblocked_until(Connection& conn, std::string_view domain, int64_t until) {
    QV_TRY(Timers timers, read_timers(conn));
    // Overwrites any earlier end for the domain, whether later or sooner.
    timers.unblocks[std::string(domain)] = until;
    return write_timers(conn, timers);
}

Result<void> clear_unblocked_until(Connection& conn, std::string_view domain, int64_t until) {
    QV_TRY(Timers timers, read_timers(conn));
    auto it = timers.unblocks.find(std::string(domain));
    // A stored end later than until is kept: stored 2000 with until 1000 stays, while stored 1000
    // or less is removed.
    if (it == timers.unblocks.end() || it->second > until) return {};
    timers.unblocks.erase(it);
    return write_timers(conn, timers);
}

}  // namespace quorvel::db
