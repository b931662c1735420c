#include "app/change_forwarder.h"

#include <mutex>
#include <utility>

#include "app/data_changed.h"

namespace quorvel::app {

DataChanged data_changed(db::Changes changes) {
    DataChanged news;
    for (uint32_t bit = 1; bit != 0 && bit <= changes.bits(); bit <<= 1) {
        if ((changes.bits() & bit) != 0) {
            news.kinds.push_back(db::to_string(db::Changes::from_bits(bit)));
        }
    }
    return news;
}

// Shared with the waiting timer task, which holds it weakly: a task that runs
// after the forwarder is gone finds nothing to send.
struct ChangeForwarder::State {
    State(Timers& timers, services::EventSink emit, std::chrono::milliseconds window)
        : timers(timers), emit(std::move(emit)), window(window) {}

    Timers& timers;
    services::EventSink emit;
    std::chrono::milliseconds window;

    std::mutex mu;
    db::Changes pending;
    Timers::Id timer = 0;
    bool stopped = false;
    // Held for a whole send, so `stop` can wait one out.
    std::mutex sending;
    // The last number given out; guarded by `sending`.
    int64_t sent = 0;
};

namespace {

void flush(ChangeForwarder::State& state) {
    std::lock_guard sending(state.sending);
    db::Changes changes;
    {
        std::lock_guard lock(state.mu);
        state.timer = 0;
        if (state.stopped) return;
        changes = std::exchange(state.pending, db::Changes{});
    }
    if (changes.empty() || !state.emit) return;
    DataChanged news = data_changed(changes);
    news.seq = ++state.sent;
    // Not sent again: the page sees the number missing and reads everything it shows.
    (void)state.emit(kDataChangedEvent, db::fields_json(news, kDataChangedFields));
}

}  // namespace

ChangeForwarder::ChangeForwarder(Timers& timers, services::EventSink emit,
                                 std::chrono::milliseconds window)
    : state_(std::make_shared<State>(timers, std::move(emit), window)) {}

void ChangeForwarder::add(db::Changes changes) {
    if (changes.empty()) return;
    std::lock_guard lock(state_->mu);
    if (state_->stopped) return;
    state_->pending |= changes;
    if (state_->timer != 0) return;
    std::weak_ptr<State> weak = state_;
    // Refused (the timers have stopped): the next notice tries again.
    state_->timer = state_->timers.schedule(state_->window, [weak] {
        if (auto state = weak.lock()) flush(*state);
    });
}

void ChangeForwarder::stop() {
    Timers::Id timer = 0;
    {
        std::lock_guard lock(state_->mu);
        state_->stopped = true;
        state_->pending = {};
        timer = std::exchange(state_->timer, 0);
    }
    if (timer != 0) state_->timers.cancel(timer);
    std::lock_guard sending(state_->sending);
}

}  // namespace quorvel::app
