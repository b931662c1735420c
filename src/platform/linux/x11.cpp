#include "platform/linux/x11.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/linux/foreground_source_base.h"
#include "platform/linux/process_sample.h"
#include "platform/linux/session_foreground.h"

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

// One connection to the X server with the atoms and property reads its users need.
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
        // Every name asked at once: one round trip, not one each.
        const std::array<std::pair<xcb_atom_t*, const char*>, 8> names{{
            {&active_window, "_NET_ACTIVE_WINDOW"},
            {&client_list, "_NET_CLIENT_LIST"},
            {&close_window, "_NET_CLOSE_WINDOW"},
            {&wm_pid, "_NET_WM_PID"},
            {&wm_name_utf8, "_NET_WM_NAME"},
            {&utf8_string, "UTF8_STRING"},
            {&wm_protocols, "WM_PROTOCOLS"},
            {&wm_delete_window, "WM_DELETE_WINDOW"},
        }};
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
        for (size_t i = 0; i < names.size(); ++i) {
            const char* name = names[i].second;
            cookies[i] = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        }
        for (size_t i = 0; i < names.size(); ++i) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
            *names[i].first = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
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
    // `gone` is set when the window no longer exists.
    std::optional<std::string> answer(const PropertyRead& read, bool* gone = nullptr) {
        if (!read.sent) return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_, read.cookie, &error));
        // A window that vanished meanwhile: simply no value.
        if (error != nullptr && error->error_code == XCB_WINDOW && gone != nullptr) *gone = true;
        std::free(error);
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

    // A window's process (its client's, else its _NET_WM_PID) and title, in
    // one round trip; no process for a window that is gone (its client may
    // live on).
    struct WindowInfo {
        std::optional<uint32_t> pid;
        std::string title;
    };

    WindowInfo window_info(xcb_window_t window) {
        auto client_read = send_client_pid(window);
        auto pid_read = send_read(window, wm_pid, XCB_ATOM_CARDINAL, 32);
        auto title_read = send_read(window, wm_name_utf8, utf8_string, 8);
        auto legacy_read = send_read(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8);
        WindowInfo info;
        bool gone = false;
        auto client = client_pid(client_read);
        auto property = first_word(answer(pid_read, &gone));
        auto title = answer(title_read, &gone);
        auto legacy = answer(legacy_read, &gone);
        if (gone) return info;
        info.pid = client ? client : property;
        if (title) {
            info.title = std::move(*title);
        } else if (legacy) {
            info.title = latin1_to_utf8(*legacy);
        }
        return info;
    }

    // Sets the events this connection hears from `window` (the server keeps
    // one mask per client and window).
    void listen(xcb_window_t window, uint32_t mask) {
        xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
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
    EnvLookup env_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    bool has_res_ = false;
};

class X11WindowCloser final : public WindowCloser {
  public:
    explicit X11WindowCloser(EnvLookup env) : x_(std::move(env)) {}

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

        // Every window's process id in one round trip, as the foreground source tells it.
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

// Follows the root's _NET_ACTIVE_WINDOW and the active window's title and
// process on a connection of its own, so a reading costs the X server nothing
// while nothing changes.
class X11Source final : public ForegroundSourceBase {
  public:
    explicit X11Source(EnvLookup env)
        : ForegroundSourceBase(FollowOn::OwnThread), x_(env), closer_(std::move(env)) {}
    ~X11Source() override { stop(); }

    std::string_view name() const override { return "x11"; }

    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        // On the closer's own connection: this one's events belong to the thread.
        return closer_.close_windows_of(pid);
    }

  private:
    // What a batch of events asks to read again.
    struct Stale {
        bool active = false;  // which window is active
        bool front = false;   // the active window's process or title
        bool gone = false;    // the active window was destroyed
    };

    SourceProblem open() override {
        if (!x_.connect()) return SourceProblem::NotOffered;
        x_.listen(x_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        // The first reading before start returns, so the first ask has it.
        follow_active();
        if (xcb_connection_has_error(x_.conn()) != 0) return SourceProblem::NotOffered;
        return SourceProblem::None;
    }

    void close() override {
        x_.disconnect();
        window_ = XCB_WINDOW_NONE;
    }

    // The active window's title and process, and its end.
    static constexpr uint32_t kFrontEvents =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

    void follow() override {
        const int x_fd = xcb_get_file_descriptor(x_.conn());
        for (;;) {
            // Events a reply's wait read off the socket sit in xcb's queue,
            // where poll does not see them: take them first.
            Stale stale = take_events();
            if (xcb_connection_has_error(x_.conn()) != 0)
                return lose("the X server connection broke");
            if (stale.active) {
                follow_active();
                continue;
            }
            if (stale.gone) {
                // Window managers name another, but not every desktop has one.
                window_ = XCB_WINDOW_NONE;
                read_front();
                continue;
            }
            if (stale.front) {
                read_front();
                continue;
            }
            std::array<pollfd, 2> fds{{{x_fd, POLLIN, 0}, {stop_fd(), POLLIN, 0}}};
            int polled = ::poll(fds.data(), fds.size(), -1);
            if (polled < 0 && errno != EINTR) return lose("poll failed");
            if (fds[1].revents != 0) return;
        }
    }

    Stale take_events() {
        Stale stale;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(x_.conn())) {
            Reply<xcb_generic_event_t> event(raw);
            // Errors of requests nobody waits on (a window gone before its
            // mask was set) end up here too: nothing to do about them.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_DESTROY_NOTIFY) {
                auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get());
                stale.gone = stale.gone || destroyed->window == window_;
                continue;
            }
            if (type != XCB_PROPERTY_NOTIFY) continue;
            auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change->window == x_.root()) {
                stale.active = stale.active || change->atom == x_.active_window;
            } else if (change->window == window_) {
                // _NET_WM_PID too: a client may set it after it is mapped.
                stale.front = stale.front || change->atom == x_.wm_name_utf8 ||
                              change->atom == XCB_ATOM_WM_NAME || change->atom == x_.wm_pid;
            }
        }
        return stale;
    }

    // Reads which window is active, moves the listening to it, then reads it.
    void follow_active() {
        auto active = x_.word_property(x_.root(), x_.active_window, XCB_ATOM_WINDOW)
                          .value_or(XCB_WINDOW_NONE);
        if (active != window_) {
            // The root's mask stays: it carries the active window's changes.
            if (window_ != XCB_WINDOW_NONE && window_ != x_.root()) {
                x_.listen(window_, XCB_EVENT_MASK_NO_EVENT);
            }
            // Before the reads, so a change made after them is heard.
            if (active != XCB_WINDOW_NONE && active != x_.root()) {
                x_.listen(active, kFrontEvents);
            }
            window_ = active;
        }
        read_front();
    }

    void read_front() {
        std::optional<ForegroundSample> front;
        if (window_ != XCB_WINDOW_NONE) {
            // A window gone meanwhile has no process: nothing in front until
            // the next change.
            auto info = x_.window_info(window_);
            if (info.pid) front = sample_of_process(*info.pid, std::move(info.title));
        }
        publish(std::move(front));
    }

    X11Session x_;  // used by open, then by the thread alone
    X11WindowCloser closer_;
    xcb_window_t window_ = XCB_WINDOW_NONE;  // the active window, as last read
};

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::unique_ptr<ForegroundReader> make_x11_foreground_reader(EnvLookup env) {
    SessionForegroundOptions options;
    options.sources = {{"x11", make_x11_source}};
    options.env = std::move(env);
    return std::make_unique<SessionForeground>(std::move(options));
}

std::unique_ptr<ForegroundSource> make_x11_source(EnvLookup env) {
    return std::make_unique<X11Source>(std::move(env));
}

std::shared_ptr<WindowCloser> make_x11_window_closer() {
    return std::make_shared<X11WindowCloser>(process_env);
}

}  // namespace quorvel::platform
