// A window that keeps the session awake the way a film player does, for the
// runs of the Wayland idle sources: it maps a small toplevel, holds an idle
// inhibitor on its surface and prints "inhibiting" once the compositor has
// drawn it. A "release" line on standard input lets go of the inhibitor (it
// prints "released"); the end of input closes it.
//   idle_inhibitor
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    zwp_idle_inhibit_manager_v1* inhibit_manager = nullptr;
    bool configured = false;
    bool drawn = false;
    bool closed = false;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        c->inhibit_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}

const wl_registry_listener kRegistryListener = {on_global, [](void*, wl_registry*, uint32_t) {}};

const xdg_wm_base_listener kWmBaseListener = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};

const xdg_surface_listener kSurfaceListener = {
    [](void* data, xdg_surface* surface, uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<Client*>(data)->configured = true;
    }};

const xdg_toplevel_listener kToplevelListener = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_callback_listener kFrameListener = {[](void* data, wl_callback* callback, uint32_t) {
    static_cast<Client*>(data)->drawn = true;
    wl_callback_destroy(callback);
}};

// One grey frame in shared memory.
wl_buffer* grey_buffer(wl_shm* shm) {
    const int stride = kWidth * 4;
    const int size = stride * kHeight;
    int fd = memfd_create("idle_inhibitor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

int fail(const char* why) {
    std::cerr << "idle_inhibitor: " << why << "\n";
    return 1;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return fail("no Wayland display");
    Client c;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &c);
    wl_display_roundtrip(display);
    if (c.compositor == nullptr || c.shm == nullptr || c.wm_base == nullptr)
        return fail("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
    if (c.inhibit_manager == nullptr) return fail("the compositor offers no idle inhibitor");
    xdg_wm_base_add_listener(c.wm_base, &kWmBaseListener, &c);

    wl_surface* surface = wl_compositor_create_surface(c.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(c.wm_base, surface);
    xdg_surface_add_listener(xdg, &kSurfaceListener, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &c);
    xdg_toplevel_set_title(toplevel, "idle inhibitor");
    xdg_toplevel_set_app_id(toplevel, "idle_inhibitor");
    zwp_idle_inhibitor_v1* inhibitor =
        zwp_idle_inhibit_manager_v1_create_inhibitor(c.inhibit_manager, surface);
    wl_surface_commit(surface);
    while (!c.configured) {
        if (wl_display_dispatch(display) < 0) return fail("the connection broke");
    }
    wl_buffer* buffer = grey_buffer(c.shm);
    if (buffer == nullptr) return fail("no shared memory for the frame");
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, kWidth, kHeight);
    wl_callback_add_listener(wl_surface_frame(surface), &kFrameListener, &c);
    wl_surface_commit(surface);
    while (!c.drawn) {
        if (wl_display_dispatch(display) < 0) return fail("the connection broke");
    }
    std::cout << "inhibiting" << std::endl;

    // Serves the compositor (pings, configures) and the lines on standard input.
    std::string line;
    bool input_open = true;
    while (input_open && !c.closed) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(display) < 0) return fail("the connection broke");
        } else {
            wl_display_cancel_read(display);
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return fail("the connection broke");
        }
        wl_display_dispatch_pending(display);
        if (fds[1].revents == 0) continue;
        // One line at a time: the test writes a line and waits for the answer.
        char ch = 0;
        ssize_t n = read(STDIN_FILENO, &ch, 1);
        if (n <= 0) {
            input_open = false;
        } else if (ch != '\n') {
            line.push_back(ch);
        } else {
            if (line == "release" && inhibitor != nullptr) {
                zwp_idle_inhibitor_v1_destroy(inhibitor);
                inhibitor = nullptr;
                wl_display_roundtrip(display);
                std::cout << "released" << std::endl;
            }
            line.clear();
        }
    }
    if (inhibitor != nullptr) zwp_idle_inhibitor_v1_destroy(inhibitor);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdg);
    wl_surface_destroy(surface);
    wl_buffer_destroy(buffer);
    wl_display_disconnect(display);
    return 0;
}
