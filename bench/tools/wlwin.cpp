// Small sway helper for the real-window benches under headless sway, the Wayland
// counterpart of xwin. Times are milliseconds since the epoch, as the page probe's
// Date.now(). Coordinates are the output layout's (the shell scripts add the window's
// origin, read from sway's tree).
//
//   wlwin pointer
//       Holds a virtual pointer on the seat until killed: a headless sway has no input
//       device, so without one the seat offers no pointer and clicks reach nobody.
//   wlwin spawn LOG TIMEOUT_MS -- CMD [ARGS...]
//       Listens to sway's window events, starts CMD (stdout and stderr to LOG, in a
//       process group of its own) and waits for the first window to map.
//       Prints: pid=P spawn=T map=T window=CON_ID   (map=none window=0 on time-out)
//   wlwin focus CON_ID X Y | wlwin click CON_ID X Y
//       Moves the pointer to (X, Y) and focuses the window / clicks button 1.
//   wlwin switch X Y RX RY RW RH TIMEOUT_MS
//       As xwin's: clicks (X, Y) and reads the rectangle through grim until its pixels
//       change, then until they rest for 600 ms. Prints: click=T first=MS settled=MS
//       still_before=0|1 grab_ms=MS (the median time of one read: the figures' grain).
// Needs SWAYSOCK and WAYLAND_DISPLAY.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "switch_watch.h"

namespace {

using switch_watch::now_ms;
using switch_watch::now_ms_f;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "wlwin: %s\n", what.c_str());
    std::exit(2);
}

// ---- sway's IPC: "i3-ipc", the payload's length and type (native order), the payload.

constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kWindowEvent = 0x80000003;

int ipc_connect() {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr) die("SWAYSOCK is not set");
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        die("cannot reach sway's socket");
    }
    return fd;
}

void read_all(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) die("sway's socket closed");
        p += got;
        n -= static_cast<size_t>(got);
    }
}

void ipc_send(int fd, uint32_t type, const std::string& payload) {
    std::string msg = "i3-ipc";
    auto len = static_cast<uint32_t>(payload.size());
    msg.append(reinterpret_cast<const char*>(&len), 4);
    msg.append(reinterpret_cast<const char*>(&type), 4);
    msg += payload;
    if (write(fd, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) {
        die("cannot write to sway's socket");
    }
}

std::string ipc_read(int fd, uint32_t* type) {
    char head[14];
    read_all(fd, head, sizeof head);
    uint32_t len;
    std::memcpy(&len, head + 6, 4);
    std::memcpy(type, head + 10, 4);
    std::string body(len, '\0');
    read_all(fd, body.data(), len);
    return body;
}

// Runs sway commands, failing when one of them fails.
void run_command(int fd, const std::string& cmd) {
    ipc_send(fd, kRunCommand, cmd);
    uint32_t type;
    std::string reply = ipc_read(fd, &type);
    if (reply.find("\"success\": false") != std::string::npos) die("sway refused: " + cmd);
}

// The first number after KEY in a JSON text (enough for sway's events).
long long json_number_after(const std::string& text, const std::string& key, size_t from = 0) {
    size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    at = text.find_first_of("0123456789", at + key.size());
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at);
}

int spawn(int argc, char** argv) {
    if (argc < 6 || std::string(argv[4]) != "--") die("usage: spawn LOG TIMEOUT_MS -- CMD...");
    const char* log = argv[2];
    long timeout = std::atol(argv[3]);
    int fd = ipc_connect();
    ipc_send(fd, kSubscribe, "[\"window\"]");
    uint32_t type;
    ipc_read(fd, &type);

    long long spawned = now_ms();
    pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int out = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    setpgid(pid, pid);

    long long deadline = spawned + timeout;
    while (now_ms() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::max(1LL, deadline - now_ms()))) <= 0) continue;
        std::string event = ipc_read(fd, &type);
        // sway sends "new" when a view maps.
        if (type == kWindowEvent && event.find("\"change\": \"new\"") != std::string::npos) {
            long long mapped = now_ms();
            long long con = json_number_after(event, "\"id\":", event.find("\"container\""));
            std::printf("pid=%d spawn=%lld map=%lld window=%lld\n", pid, spawned, mapped, con);
            return 0;
        }
    }
    std::printf("pid=%d spawn=%lld map=none window=0\n", pid, spawned);
    return 1;
}

void move_to(int fd, int x, int y) {
    run_command(fd, "seat - cursor set " + std::to_string(x) + " " + std::to_string(y));
}

void press(int fd) {
    run_command(fd, "seat - cursor press button1; seat - cursor release button1");
}

// ---- the virtual pointer. Its two interfaces, written out by hand (the protocol is
// wlroots' own and ships with no Debian package here); only the requests used are named.

extern const wl_interface virtual_pointer_interface;
const wl_interface* manager_create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_message manager_requests[] = {{"create_virtual_pointer", "?on", manager_create_types},
                                       {"destroy", "", nullptr}};
const wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, nullptr};
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", nullptr},        {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", nullptr}};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9,
                                                pointer_requests,          0, nullptr};

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(iface, "wl_seat") == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(iface, manager_interface.name) == 0) {
        g->manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}

volatile sig_atomic_t stop_pointer = 0;

int hold_pointer() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) die("cannot reach the Wayland display");
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{on_global, on_global_remove};
    wl_registry_add_listener(registry, &listener, &g);
    wl_display_roundtrip(display);
    if (g.seat == nullptr || g.manager == nullptr) die("the compositor offers no virtual pointer");
    wl_proxy* pointer =
        wl_proxy_marshal_constructor(g.manager, 0, &virtual_pointer_interface, g.seat, nullptr);
    wl_display_roundtrip(display);
    std::printf("pointer held\n");
    std::fflush(stdout);
    signal(SIGTERM, [](int) { stop_pointer = 1; });
    signal(SIGINT, [](int) { stop_pointer = 1; });
    while (!stop_pointer && wl_display_dispatch(display) >= 0) {
    }
    wl_proxy_marshal(pointer, 8);  // destroy
    wl_display_flush(display);
    wl_display_disconnect(display);
    return 0;
}

// ---- reading the screen through grim (wlr-screencopy), a whole process per read.

std::vector<char> grab(const std::string& geometry) {
    std::string cmd = "grim -t ppm -g '" + geometry + "' -";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) die("cannot start grim");
    std::vector<char> bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    if (pclose(f) != 0 || bytes.empty()) die("grim could not read the screen");
    return bytes;
}

int pixel_switch(char** argv) {
    int fd = ipc_connect();
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    std::string geometry = std::string(argv[4]) + "," + argv[5] + " " + argv[6] + "x" + argv[7];
    double timeout = std::atof(argv[8]);

    move_to(fd, x, y);
    std::vector<double> grabs;  // how long each look took: the figures' grain
    auto look = [&] {
        double asked = now_ms_f();
        std::vector<char> shot = grab(geometry);
        grabs.push_back(now_ms_f() - asked);
        return shot;
    };
    auto seen = switch_watch::watch(
        look, [&] { press(fd); }, timeout, std::chrono::milliseconds(0));
    std::sort(grabs.begin(), grabs.end());
    char grain[32];
    std::snprintf(grain, sizeof grain, " grab_ms=%.1f",
                  grabs.empty() ? 0 : grabs[grabs.size() / 2]);
    return switch_watch::report(seen, grain);
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "pointer" && argc == 2) return hold_pointer();
    if (cmd == "spawn") return spawn(argc, argv);
    if ((cmd == "click" || cmd == "focus") && argc == 5) {
        int fd = ipc_connect();
        move_to(fd, std::atoi(argv[3]), std::atoi(argv[4]));
        if (cmd == "click") {
            press(fd);
        } else {
            run_command(fd, std::string("[con_id=") + argv[2] + "] focus");
        }
        return 0;
    }
    if (cmd == "switch" && argc == 9) return pixel_switch(argv);
    std::fprintf(stderr, "usage: wlwin pointer|spawn|focus|click|switch ... (see the source)\n");
    return 2;
}
