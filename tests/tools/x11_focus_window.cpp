// A window that makes itself the foreground window on an X server without a
// window manager: it names its process in _NET_WM_PID and sets the root's
// _NET_ACTIVE_WINDOW to itself. It ends when asked to close (WM_DELETE_WINDOW
// or _NET_CLOSE_WINDOW), as a well-behaved program would.
//   x11_focus_window TITLE
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title = argc > 1 ? argv[1] : "focus window";
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

    xcb_atom_t wm_pid = atom(c, "_NET_WM_PID");
    xcb_atom_t wm_name = atom(c, "_NET_WM_NAME");
    xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    xcb_atom_t delete_window = atom(c, "WM_DELETE_WINDOW");
    xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    xcb_atom_t close_window = atom(c, "_NET_CLOSE_WINDOW");

    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wm_name, utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &delete_window);
    xcb_map_window(c, window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1,
                        &window);
    xcb_flush(c);
    std::printf("window %u pid %u\n", window, pid);
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        bool closing = false;
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            closing = (message->type == protocols && message->data.data32[0] == delete_window) ||
                      (message->type == close_window && message->window == window);
        }
        std::free(event);
        if (closing) {
            std::printf("asked to close\n");
            std::fflush(stdout);
            xcb_disconnect(c);
            return 0;
        }
    }
    return 1;
}
