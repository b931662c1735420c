#include "platform/linux/wayland_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel::platform {

UniqueFd connect_wayland(const EnvLookup& env) {
    auto name = env("WAYLAND_DISPLAY");
    if (!name || name->empty()) return {};
    std::string path = *name;
    if (path.front() != '/') {
        auto runtime = env("XDG_RUNTIME_DIR");
        if (!runtime || runtime->empty()) return {};
        path = *runtime + "/" + path;
    }
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

bool bounded_roundtrip(wl_display* display, std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener kListener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &kListener, &done);
    auto deadline = Clock::now() + bound;
    bool ok = true;
    while (ok && !done) {
        if (wl_display_dispatch_pending(display) < 0) break;
        if (done) break;
        if (wl_display_flush(display) < 0 && errno != EAGAIN) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (wl_display_prepare_read(display) != 0) continue;
        pollfd fds = {wl_display_get_fd(display), POLLIN, 0};
        int n = ::poll(&fds, 1, static_cast<int>(left.count()));
        if (n <= 0) {
            wl_display_cancel_read(display);
            ok = n == 0 || errno == EINTR;
            continue;
        }
        ok = wl_display_read_events(display) == 0;
    }
    wl_callback_destroy(callback);
    return done;
}

}  // namespace quorvel::platform
