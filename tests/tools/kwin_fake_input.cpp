// Input on a KWin without input devices, for the runs of the Wayland idle
// sources: moves the pointer there and back by a pixel, or presses and
// releases Shift, through KWin's fake-input protocol (as a remote-control
// program does), and exits once KWin has taken it. KWin offers the protocol
// only to programs whose desktop entry names it in X-KDE-Wayland-Interfaces.
//   kwin_fake_input pointer|key
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

struct Global {
    org_kde_kwin_fake_input* input = nullptr;
    uint32_t version = 0;
};

// Keys came in the fourth version.
constexpr uint32_t kKeyVersion = 4;

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what != "pointer" && what != "key") {
        std::cerr << "usage: kwin_fake_input pointer|key\n";
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "kwin_fake_input: no Wayland display\n";
        return 1;
    }
    Global global;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener kListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
            auto* global = static_cast<Global*>(data);
            global->version = std::min(version, kKeyVersion);
            global->input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
                registry, name, &org_kde_kwin_fake_input_interface, global->version));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &kListener, &global);
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input* input = global.input;
    if (input == nullptr) {
        std::cerr << "kwin_fake_input: the compositor does not offer fake input to this program\n";
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "quorvel tests", "input for the idle runs");
    if (what == "pointer") {
        org_kde_kwin_fake_input_pointer_motion(input, wl_fixed_from_int(1), wl_fixed_from_int(0));
        org_kde_kwin_fake_input_pointer_motion(input, wl_fixed_from_int(-1), wl_fixed_from_int(0));
    } else if (global.version >= kKeyVersion) {
        org_kde_kwin_fake_input_keyboard_key(input, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(input, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else {
        std::cerr << "kwin_fake_input: this KWin's fake input has no keys\n";
        return 1;
    }
    // Taken once KWin answers what was sent after it.
    bool ok = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}
