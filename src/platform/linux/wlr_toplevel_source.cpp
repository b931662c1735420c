#include "platform/linux/wlr_toplevel_source.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/unique_fd.h"
#include "platform/linux/app_id_program.h"
#include "platform/linux/foreground_source_base.h"
#include "platform/linux/proc.h"
#include "platform/linux/wayland_connection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace quorvel::platform {

namespace {

// The newest version whose events we handle (v3 added `parent`).
constexpr uint32_t kManagerVersion = 3;

class WlrToplevelSource;

// One toplevel as the compositor describes it. Its fields change on the
// display thread; `program` and `handle` are read by close_windows_of too,
// so they change under the source's lock.
struct Toplevel {
    WlrToplevelSource* source = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    struct State {
        std::string title;
        std::string app_id;
        bool activated = false;
    };
    State pending;  // what has come since the last `done`
    State shown;    // as of the last `done`
    bool done_once = false;
    std::optional<std::string> program;  // from shown.app_id
};

class WlrToplevelSource final : public ForegroundSourceBase {
  public:
    explicit WlrToplevelSource(EnvLookup env)
        : ForegroundSourceBase(FollowOn::OwnThread), env_(std::move(env)) {}
    ~WlrToplevelSource() override { stop(); }

    std::string_view name() const override { return "wlr_toplevel"; }

    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        auto hold = hold_open();
        if (display_ == nullptr || lost()) return std::nullopt;
        auto program = program_path_of(pid);
        if (!program) return 0;
        uint32_t asked = 0;
        {
            std::lock_guard lock(mu_);
            for (const auto& toplevel : toplevels_) {
                if (toplevel->program != *program) continue;
                zwlr_foreign_toplevel_handle_v1_close(toplevel->handle);
                ++asked;
            }
        }
        if (asked > 0) wl_display_flush(display_);
        return asked;
    }

  private:
    SourceProblem open() override {
        UniqueFd fd = connect_wayland(env_);
        if (!fd.valid()) return SourceProblem::NotOffered;
        // The display owns the descriptor from here on, even when it fails.
        display_ = wl_display_connect_to_fd(fd.release());
        if (display_ == nullptr) return SourceProblem::NotOffered;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        if (!bounded_roundtrip(display_) || manager_name_ == 0) return SourceProblem::NotOffered;
        apps_dirs_ = application_dirs(env_);
        path_env_ = env_("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
        manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry_, manager_name_, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(manager_version_, kManagerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
        // The toplevels already open, each up to its first `done`.
        if (!bounded_roundtrip(display_)) return SourceProblem::NotOffered;
        dirty_ = false;
        update_reading();
        return SourceProblem::None;
    }

    void follow() override {
        const int fd = wl_display_get_fd(display_);
        while (!lost()) {
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return lose("a protocol error");
            }
            if (std::exchange(dirty_, false)) update_reading();
            short out = 0;
            if (wl_display_flush(display_) < 0) {
                if (errno != EAGAIN) {
                    wl_display_cancel_read(display_);
                    return lose("the connection broke");
                }
                out = POLLOUT;
            }
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | out), 0}, {stop_fd(), POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 || fds[1].revents != 0 || (fds[0].revents & POLLIN) == 0) {
                wl_display_cancel_read(display_);
                if (fds[1].revents != 0) return;
                if (n < 0 && errno != EINTR) return lose("poll failed");
                if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return lose("the socket closed");
                continue;
            }
            if (wl_display_read_events(display_) < 0) return lose("the socket closed");
            if (wl_display_dispatch_pending(display_) < 0) return lose("a protocol error");
            // Once per batch: focus moving sends the old window's state before
            // the new one's, and between the two nothing would seem in front.
            if (std::exchange(dirty_, false)) update_reading();
        }
    }

    // Destroys the client side's objects; the display thread is not running.
    void close() override {
        {
            std::lock_guard lock(mu_);
            for (const auto& toplevel : toplevels_) {
                zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
            }
            toplevels_.clear();
        }
        if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        manager_ = nullptr;
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        registry_ = nullptr;
        if (display_ != nullptr) wl_display_disconnect(display_);
        display_ = nullptr;
    }

    void on_done(Toplevel& toplevel) {
        bool app_changed = !toplevel.done_once || toplevel.pending.app_id != toplevel.shown.app_id;
        std::optional<std::string> program;
        // An app id without a desktop entry names no program we could key
        // it by: a guess from PATH could credit a wrapper script or another
        // program of that name, which the process list and the closer never see.
        if (app_changed)
            program = program_of_app_id(toplevel.pending.app_id, apps_dirs_, path_env_);
        {
            std::lock_guard lock(mu_);
            toplevel.shown = toplevel.pending;
            toplevel.done_once = true;
            if (app_changed) toplevel.program = std::move(program);
        }
        dirty_ = true;
    }

    void on_closed(Toplevel* toplevel) {
        {
            std::lock_guard lock(mu_);
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
            std::erase_if(toplevels_, [&](const auto& t) { return t.get() == toplevel; });
        }
        dirty_ = true;
    }

    void update_reading() {
        std::optional<ForegroundSample> front;
        {
            std::lock_guard lock(mu_);
            for (const auto& toplevel : toplevels_) {
                if (!toplevel->done_once || !toplevel->shown.activated) continue;
                if (toplevel->program) {
                    std::filesystem::path exe(*toplevel->program);
                    ForegroundSample sample;
                    sample.exe_path = exe.string();
                    sample.exe_stem = exe.stem().string();
                    sample.title = toplevel->shown.title;
                    sample.matched_by_app_id = true;
                    front = std::move(sample);
                }
                break;
            }
        }
        publish(std::move(front));
    }

    void end_list() { lose("the compositor ended the toplevel list"); }

    static const wl_registry_listener kRegistryListener;
    static const zwlr_foreign_toplevel_manager_v1_listener kManagerListener;
    static const zwlr_foreign_toplevel_handle_v1_listener kHandleListener;

    EnvLookup env_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    uint32_t manager_name_ = 0;
    uint32_t manager_version_ = 0;
    std::vector<std::string> apps_dirs_;
    std::string path_env_;
    bool dirty_ = false;  // a toplevel changed since the reading was made

    // The toplevels change on the display thread; close_windows_of reads them.
    std::mutex mu_;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
};

Toplevel& toplevel_of(void* data) {
    return *static_cast<Toplevel*>(data);
}

std::string text_of(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

const wl_registry_listener WlrToplevelSource::kRegistryListener = {
    .global =
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
            auto* self = static_cast<WlrToplevelSource*>(data);
            if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
                self->manager_name_ = name;
                self->manager_version_ = version;
            }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const zwlr_foreign_toplevel_manager_v1_listener WlrToplevelSource::kManagerListener = {
    .toplevel =
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* self = static_cast<WlrToplevelSource*>(data);
            auto toplevel = std::make_unique<Toplevel>();
            toplevel->source = self;
            toplevel->handle = handle;
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
            std::lock_guard lock(self->mu_);
            self->toplevels_.push_back(std::move(toplevel));
        },
    .finished =
        [](void* data, zwlr_foreign_toplevel_manager_v1*) {
            static_cast<WlrToplevelSource*>(data)->end_list();
        },
};

const zwlr_foreign_toplevel_handle_v1_listener WlrToplevelSource::kHandleListener = {
    .title = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                const char* title) { toplevel_of(data).pending.title = text_of(title); },
    .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                 const char* app_id) { toplevel_of(data).pending.app_id = text_of(app_id); },
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .state =
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            bool activated = false;
            const auto* begin = static_cast<const uint32_t*>(states->data);
            const auto* end = begin + states->size / sizeof(uint32_t);
            for (const auto* state = begin; state != end; ++state) {
                activated = activated || *state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            }
            toplevel_of(data).pending.activated = activated;
        },
    .done =
        [](void* data, zwlr_foreign_toplevel_handle_v1*) {
            Toplevel& toplevel = toplevel_of(data);
            toplevel.source->on_done(toplevel);
        },
    .closed =
        [](void* data, zwlr_foreign_toplevel_handle_v1*) {
            Toplevel& toplevel = toplevel_of(data);
            toplevel.source->on_closed(&toplevel);
        },
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

}  // namespace

std::unique_ptr<ForegroundSource> make_wlr_toplevel_source(EnvLookup env) {
    return std::make_unique<WlrToplevelSource>(std::move(env));
}

}  // namespace quorvel::platform
