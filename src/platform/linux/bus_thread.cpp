/*
 * Turns a GLib main context on a dedicated thread and lets other threads run work there and wait
 * for it through run. The constructor starts the thread with the context pushed as its thread
 * default. stop queues a loop quit through run and joins, after which run does nothing. connect
 * creates the session bus connection inside run, so that connection uses the loop's context.
 */
#include "platform/linux/bus_thread.h"

#include <condition_variable>
#include <mutex>

#include "common/log.h"
#include "common/thread_name.h"

namespace quorvel::platform {

BusThread::BusThread(std::string name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this, name = std::move(name)] {
        if (!name.empty()) name_this_thread(name);
        // As thread default, this context becomes the one GDBus uses for objects made on this
        // thread.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

BusThread::~BusThread() {
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void BusThread::stop() {
    if (!thread_.joinable()) return;
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
}

BusConnection BusThread::connect() {
    BusConnection connection;
    run([&] { connection = connect_session_bus(); });
    return connection;
}

void BusThread::run(const std::function<void()>& work) {
    if (!thread_.joinable()) return;
    // Called from the loop thread, waiting would deadlock because the loop could not dispatch the
    // call, so the work runs directly.
    if (std::this_thread::get_id() == thread_.get_id()) {
        work();
        return;
    }
    struct Call {
        const std::function<void()>* work;
        std::mutex mu;
        std::condition_variable done_cv;
        bool done = false;
    } call{&work, {}, {}, false};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            try {
                (*c->work)();
            } catch (const std::exception& e) {
                log::get("app_monitor")->error("bus thread: {}", e.what());
            }
            // done is set under the mutex, so the waiter cannot check it and then miss the notify.
            std::lock_guard lock(c->mu);
            c->done = true;
            c->done_cv.notify_one();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.mu);
    call.done_cv.wait(lock, [&] { return call.done; });
}

}  // namespace quorvel::platform
