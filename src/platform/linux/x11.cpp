#include "platform/linux/x11.h"

#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/linux/proc.h"

namespace quorvel::platform {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Latin-1 bytes (the encoding of the old WM_NAME) as UTF-8.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// One connection to the X server with the atoms and property reads both users need.
class X11Session {
  public:
    explicit X11Session(EnvLookup env) : env_(std::move(env)) {}
    ~X11Session() { disconnect(); }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // False while there is no usable X display.
    bool connect() {
        if (conn_ != nullptr) return true;
        auto display = env_("DISPLAY");
        if (!display || display->empty()) return false;
        int screen_number = 0;
        xcb_connection_t* conn = xcb_connect(display->c_str(), &screen_number);
        if (xcb_connection_has_error(conn) != 0) {
            xcb_disconnect(conn);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem == 0) {
            xcb_disconnect(conn);
            return false;
        }
        conn_ = conn;
        root_ = it.data->root;
        active_window = atom("_NET_ACTIVE_WINDOW");
        client_list = atom("_NET_CLIENT_LIST");
        close_window = atom("_NET_CLOSE_WINDOW");
        wm_pid = atom("_NET_WM_PID");
        wm_name_utf8 = atom("_NET_WM_NAME");
        utf8_string = atom("UTF8_STRING");
        wm_protocols = atom("WM_PROTOCOLS");
        wm_delete_window = atom("WM_DELETE_WINDOW");
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn_, &xcb_res_id);
        has_res_ = res != nullptr && res->present != 0;
        return true;
    }

    // After a failed exchange: a connection the server dropped is closed, so
    // the next use reconnects.
    bool healthy() {
        if (conn_ != nullptr && xcb_connection_has_error(conn_) != 0) disconnect();
        return conn_ != nullptr;
    }

    void disconnect() {
        if (conn_ != nullptr) xcb_disconnect(conn_);
        conn_ = nullptr;
    }

    xcb_connection_t* conn() const { return conn_; }
    xcb_window_t root() const { return root_; }

    // A property read sent to the server; its answer is collected later, so
    // several reads cost one round trip.
    struct PropertyRead {
        xcb_get_property_cookie_t cookie{};
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        bool sent = false;
    };

    PropertyRead send_read(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                           uint8_t format) {
        PropertyRead read;
        if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return read;
        // 64 Ki 32-bit units: far more than any title or client list.
        read.cookie = xcb_get_property(conn_, 0, window, property, type, 0, 1u << 16);
        read.type = type;
        read.format = format;
        read.sent = true;
        return read;
    }

    // The property's value, when it exists with the asked type and unit size.
    std::optional<std::string> answer(const PropertyRead& read) {
        if (!read.sent) return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_, read.cookie, &error));
        std::free(error);  // a window that vanished meanwhile: simply no value
        if (!reply || reply->type != read.type || reply->format != read.format) return std::nullopt;
        int length = xcb_get_property_value_length(reply.get());
        const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(value, static_cast<size_t>(length));
    }

    // The process id of the client that made a window, as the server knows it
    // from the socket. Unlike _NET_WM_PID, no client can set it, and it is the
    // host's id where _NET_WM_PID holds one from a sandbox's own process
    // namespace. Sent now, answered later, like the property reads.
    struct PidRead {
        xcb_res_query_client_ids_cookie_t cookie{};
        bool sent = false;
    };

    PidRead send_client_pid(xcb_window_t window) {
        PidRead read;
        if (!has_res_) return read;
        xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        read.cookie = xcb_res_query_client_ids(conn_, 1, &asked);
        read.sent = true;
        return read;
    }

    // None without the extension, or for a client that is not local.
    std::optional<uint32_t> client_pid(const PidRead& read) {
        if (!read.sent) return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(conn_, read.cookie, &error));
        std::free(error);
        if (!reply) return std::nullopt;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            // Only the process id was asked for, so every value is one.
            if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
            uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
            if (pid != 0) return pid;
        }
        return std::nullopt;
    }

    static std::optional<uint32_t> first_word(const std::optional<std::string>& raw) {
        if (!raw || raw->size() < 4) return std::nullopt;
        uint32_t v = 0;
        std::memcpy(&v, raw->data(), 4);
        return v;
    }

    std::optional<std::string> raw_property(xcb_window_t window, xcb_atom_t property,
                                            xcb_atom_t type, uint8_t format) {
        return answer(send_read(window, property, type, format));
    }

    std::vector<uint32_t> words_property(xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
        std::vector<uint32_t> out;
        auto raw = raw_property(window, property, type, 32);
        if (!raw) return out;
        out.resize(raw->size() / 4);
        std::memcpy(out.data(), raw->data(), out.size() * 4);
        return out;
    }

    std::optional<uint32_t> word_property(xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type) {
        return first_word(raw_property(window, property, type, 32));
    }

    xcb_atom_t active_window = XCB_ATOM_NONE;
    xcb_atom_t client_list = XCB_ATOM_NONE;
    xcb_atom_t close_window = XCB_ATOM_NONE;
    xcb_atom_t wm_pid = XCB_ATOM_NONE;
    xcb_atom_t wm_name_utf8 = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t wm_protocols = XCB_ATOM_NONE;
    xcb_atom_t wm_delete_window = XCB_ATOM_NONE;

  private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookie, nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    EnvLookup env_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    bool has_res_ = false;
};

class X11ForegroundReader final : public ForegroundReader {
  public:
    explicit X11ForegroundReader(EnvLookup env) : env_(env), x_(std::move(env)) {}

    std::optional<ForegroundSample> sample() override {
        // The monitor thread and a command may ask at once; one connection serves both in turn.
        std::lock_guard lock(mu_);
        if (!x_.connect()) {
            report(ForegroundStatus::NoDisplay);
            return std::nullopt;
        }
        auto window = x_.word_property(x_.root(), x_.active_window, XCB_ATOM_WINDOW);
        if (!x_.healthy()) {
            report(ForegroundStatus::NoDisplay);
            return std::nullopt;
        }
        if (!window || *window == XCB_WINDOW_NONE) {
            report(wayland_session() ? ForegroundStatus::WaylandWindow
                                     : ForegroundStatus::Measuring);
            return std::nullopt;
        }
        report(ForegroundStatus::Measuring);
        // The process id and both titles in one round trip.
        auto client_read = x_.send_client_pid(*window);
        auto pid_read = x_.send_read(*window, x_.wm_pid, XCB_ATOM_CARDINAL, 32);
        auto title_read = x_.send_read(*window, x_.wm_name_utf8, x_.utf8_string, 8);
        auto legacy_read = x_.send_read(*window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8);
        auto client_pid = x_.client_pid(client_read);
        auto wm_pid = X11Session::first_word(x_.answer(pid_read));
        auto pid = client_pid ? client_pid : wm_pid;
        auto title = x_.answer(title_read);
        auto legacy = x_.answer(legacy_read);
        if (!pid || *pid == 0) return std::nullopt;
        // Any client may name any process: a window naming another user's (the
        // server's, root's) would credit and limit a program that is not ours.
        if (real_uid_of(*pid) != static_cast<uint32_t>(::getuid())) return std::nullopt;

        // Keyed as the process list keys it, so a limit's closer finds it.
        auto path = program_path_of(*pid);
        if (!path || path->empty()) return std::nullopt;
        std::filesystem::path exe(*path);

        ForegroundSample sample;
        sample.exe_path = exe.string();
        sample.exe_stem = exe.stem().string();
        sample.pid = *pid;
        if (title) {
            sample.title = std::move(*title);
        } else if (legacy) {
            sample.title = latin1_to_utf8(*legacy);
        }
        return sample;
    }

    ForegroundStatus status() const override { return status_.load(); }

  private:
    bool wayland_session() const {
        auto wayland_display = env_("WAYLAND_DISPLAY");
        return env_("XDG_SESSION_TYPE") == "wayland" ||
               (wayland_display && !wayland_display->empty());
    }

    std::string display_name() const {
        auto display = env_("DISPLAY");
        return display && !display->empty() ? *display : std::string();
    }

    // Logs changes, not polls. A Wayland session moves between Wayland and X
    // windows all day, so that pause is told once; a lost display each time,
    // and its return.
    void report(ForegroundStatus now) {
        ForegroundStatus before = status_.exchange(now);
        if (now == before) return;
        auto logger = log::get("app_monitor");
        std::string display = display_name();
        if (now == ForegroundStatus::NoDisplay) {
            logger->warn("{} ({})", *foreground_status_message(now),
                         display.empty() ? std::string("DISPLAY is not set")
                                         : "the X display " + display + " cannot be read");
        } else if (before == ForegroundStatus::NoDisplay) {
            logger->info("the X display {} can be read again", display);
        }
        if (now == ForegroundStatus::WaylandWindow && !told_wayland_) {
            told_wayland_ = true;
            logger->warn("{}", *foreground_status_message(now));
        }
    }

    EnvLookup env_;
    std::mutex mu_;
    X11Session x_;
    std::atomic<ForegroundStatus> status_{ForegroundStatus::Measuring};
    bool told_wayland_ = false;  // under mu_
};

class X11WindowCloser final : public WindowCloser {
  public:
    X11WindowCloser() : x_(process_env) {}

    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        std::lock_guard lock(mu_);
        if (!x_.connect()) return std::nullopt;
        // The managed windows, and the root's children for a desktop without a window manager.
        std::set<xcb_window_t> candidates;
        for (uint32_t w : x_.words_property(x_.root(), x_.client_list, XCB_ATOM_WINDOW)) {
            candidates.insert(w);
        }
        auto tree_cookie = xcb_query_tree(x_.conn(), x_.root());
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.conn(), tree_cookie, nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            int n = xcb_query_tree_children_length(tree.get());
            candidates.insert(children, children + n);
        }
        if (!x_.healthy()) return std::nullopt;

        // Every window's process id in one round trip, as the reader tells it.
        struct Reads {
            xcb_window_t window;
            X11Session::PidRead client;
            X11Session::PropertyRead property;
        };
        std::vector<Reads> reads;
        for (xcb_window_t window : candidates) {
            reads.push_back({window, x_.send_client_pid(window),
                             x_.send_read(window, x_.wm_pid, XCB_ATOM_CARDINAL, 32)});
        }
        uint32_t posted = 0;
        for (const auto& [window, client, property] : reads) {
            auto client_pid = x_.client_pid(client);
            auto wm_pid = X11Session::first_word(x_.answer(property));
            if ((client_pid ? client_pid : wm_pid) != pid) continue;
            post(window, window, x_.wm_protocols, x_.wm_delete_window, XCB_EVENT_MASK_NO_EVENT);
            // The window manager's own close, for windows that ignore the protocol.
            post(x_.root(), window, x_.close_window, XCB_CURRENT_TIME,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
            ++posted;
        }
        xcb_flush(x_.conn());
        if (!x_.healthy()) return std::nullopt;
        return posted;
    }

  private:
    void post(xcb_window_t destination, xcb_window_t window, xcb_atom_t type, uint32_t data0,
              uint32_t mask) {
        if (type == XCB_ATOM_NONE) return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = data0;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x_.conn(), 0, destination, mask, reinterpret_cast<const char*>(&event));
    }

    std::mutex mu_;
    X11Session x_;
};

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::unique_ptr<ForegroundReader> make_x11_foreground_reader(EnvLookup env) {
    return std::make_unique<X11ForegroundReader>(std::move(env));
}

std::shared_ptr<WindowCloser> make_x11_window_closer() {
    return std::make_shared<X11WindowCloser>();
}

}  // namespace quorvel::platform
