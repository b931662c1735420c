#include "db/changes.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log.h"

namespace quorvel::db {

namespace {

struct TableChanges {
    std::string_view table;
    Changes changes;
};

// Every table of the schema. The limits live in columns of apps, so any write
// there counts as both: telling which columns an update touched is not worth
// a missed limit. The monitor's record of its closes is read by the monitor
// alone, so a write there tells nobody.
constexpr TableChanges kTables[] = {
    {"apps", Change::Apps | Change::Limits}, {"usage_records", Change::Usage},
    {"foreground_usage", Change::Usage},     {"schedules", Change::Schedules},
    {"blocked_websites", Change::Blocklist}, {"blocked_patterns", Change::Blocklist},
    {"app_settings", Change::Settings},      {"focus_sessions", Change::Focus},
    {"focus_profiles", Change::Focus},       {"site_time", Change::SiteTime},
    {"context_rules", Change::ContextRules}, {"coach_insights", Change::Insights},
    {"app_visits", Change::Visits},          {"limit_closes", Changes{}},
};

constexpr std::pair<Change, std::string_view> kNames[] = {
    {Change::Apps, "apps"},
    {Change::Limits, "limits"},
    {Change::Usage, "usage"},
    {Change::Schedules, "schedules"},
    {Change::Blocklist, "blocklist"},
    {Change::Settings, "settings"},
    {Change::Focus, "focus"},
    {Change::SiteTime, "site_time"},
    {Change::ContextRules, "context_rules"},
    {Change::Insights, "insights"},
    {Change::Visits, "visits"},
};

}  // namespace

Changes changes_of_table(std::string_view table) {
    for (const TableChanges& t : kTables) {
        if (t.table == table) return t.changes;
    }
    return Changes::all();
}

std::string to_string(Changes changes) {
    std::string out;
    for (const auto& [change, name] : kNames) {
        if (!changes.has(change)) continue;
        if (!out.empty()) out += '|';
        out += name;
    }
    return out;
}

struct ChangeSubscription::Entry {
    Changes interest;
    ChangeNotices::Listener listener;
    // Held while the listener runs, so that ending the subscription waits for
    // a call in flight; recursive, so the listener may publish or end itself.
    std::recursive_mutex call_mu;
    bool live = true;
};

struct ChangeSubscription::State {
    using List = std::vector<std::shared_ptr<Entry>>;
    std::mutex mu;
    // Replaced, never changed in place: a publish walks the list it took
    // without holding `mu`.
    std::shared_ptr<const List> list = std::make_shared<const List>();
};

ChangeSubscription::ChangeSubscription(std::weak_ptr<State> state, std::shared_ptr<Entry> entry)
    : state_(std::move(state)), entry_(std::move(entry)) {}

ChangeSubscription& ChangeSubscription::operator=(ChangeSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ChangeSubscription::reset() {
    if (!entry_) return;
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->mu);
        auto list = std::make_shared<State::List>();
        for (const auto& e : *state->list) {
            if (e != entry_) list->push_back(e);
        }
        state->list = std::move(list);
    }
    {
        std::lock_guard call(entry_->call_mu);
        entry_->live = false;
    }
    entry_.reset();
    state_.reset();
}

ChangeNotices::ChangeNotices() : state_(std::make_shared<ChangeSubscription::State>()) {}

ChangeSubscription ChangeNotices::subscribe(Changes interest, Listener listener) {
    auto entry = std::make_shared<ChangeSubscription::Entry>();
    entry->interest = interest;
    entry->listener = std::move(listener);
    std::lock_guard lock(state_->mu);
    auto list = std::make_shared<ChangeSubscription::State::List>(*state_->list);
    list->push_back(entry);
    state_->list = std::move(list);
    return ChangeSubscription(state_, std::move(entry));
}

void ChangeNotices::publish(Changes changes) {
    if (changes.empty()) return;
    std::shared_ptr<const ChangeSubscription::State::List> list;
    {
        std::lock_guard lock(state_->mu);
        list = state_->list;
    }
    for (const auto& entry : *list) {
        if (!entry->interest.intersects(changes)) continue;
        std::lock_guard call(entry->call_mu);
        if (!entry->live) continue;
        try {
            entry->listener(changes);
        } catch (const std::exception& e) {
            log::get("db")->error("a change listener failed on {}: {}", to_string(changes),
                                  e.what());
        } catch (...) {
            log::get("db")->error("a change listener failed on {}", to_string(changes));
        }
    }
}

}  // namespace quorvel::db
