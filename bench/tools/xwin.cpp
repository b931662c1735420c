// Small X11 and /proc helper for the real-window benches (bench/ui_window.sh).
// Times are milliseconds since the epoch, as the page probe's Date.now().
//
//   xwin spawn LOG TIMEOUT_MS -- CMD [ARGS...]
//       Watches the root window for maps, starts CMD (stdout and stderr to LOG, in a
//       process group of its own) and waits for the first top-level window to map.
//       Prints: pid=P spawn=T map=T window=0xW   (map=none window=0 on time-out)
//   xwin focus WIN X Y
//       Moves the pointer to (X, Y) of the window and gives it the keyboard focus.
//   xwin click WIN X Y
//       Moves the pointer there and clicks button 1.
//   xwin switch WIN X Y RX RY RW RH TIMEOUT_MS
//       Clicks (X, Y) and watches the rectangle (RX, RY, RW, RH) of the window until its
//       pixels change, then until they rest for 600 ms. Prints: click=T first=MS
//       settled=MS still_before=0|1 (first=none when nothing changed in time)
//   xwin cpu CGROUP PID SECONDS
//       CPU time and memory of a window over SECONDS: CGROUP is the cgroup v2 folder the
//       window (PID) was started in, so it holds the window's whole process tree. The
//       total (tree_pct) is the cgroup's cpu.stat usage_usec, which counts every thread
//       of every process in it, ended ones included, to the microsecond; web_pct is the
//       same for the cgroup's child web/ when there is one (the window's web process,
//       moved there by the bench). Per process (and main_pct, PID's own) it is the larger
//       of its live threads' schedstat runtime (ns) and its utime+stime (10 ms ticks,
//       which keep ended threads).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "switch_watch.h"

#include "../proc_stat.h"
#include "platform/linux/proc.h"
#include "platform/linux/regular_file.h"

namespace {

using switch_watch::now_ms;
using switch_watch::now_ms_f;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "xwin: %s\n", what);
    std::exit(2);
}

Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) die("cannot open the display");
    return d;
}

int spawn(int argc, char** argv) {
    if (argc < 5 || std::string(argv[4]) != "--") die("usage: spawn LOG TIMEOUT_MS -- CMD...");
    const char* log = argv[2];
    long timeout = std::atol(argv[3]);
    Display* d = open_display();
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    long long spawned = now_ms();
    pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        close(ConnectionNumber(d));
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    setpgid(pid, pid);

    long long deadline = spawned + timeout;
    int xfd = ConnectionNumber(d);
    while (now_ms() < deadline) {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify && ev.xmap.event == root && !ev.xmap.override_redirect) {
                long long mapped = now_ms();
                std::printf("pid=%d spawn=%lld map=%lld window=0x%lx\n", pid, spawned, mapped,
                            ev.xmap.window);
                return 0;
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(xfd, &fds);
        timeval tv{0, 20000};
        select(xfd + 1, &fds, nullptr, nullptr, &tv);
    }
    std::printf("pid=%d spawn=%lld map=none window=0\n", pid, spawned);
    return 1;
}

void to_root(Display* d, Window win, int x, int y, int* rx, int* ry) {
    Window child;
    if (!XTranslateCoordinates(d, win, DefaultRootWindow(d), x, y, rx, ry, &child)) {
        die("the window is on another screen");
    }
}

void move_to(Display* d, Window win, int x, int y) {
    int rx, ry;
    to_root(d, win, x, y, &rx, &ry);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
}

void press(Display* d) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

// Reads a rectangle of the screen, through shared memory when the server offers it.
class Grabber {
  public:
    Grabber(Display* d, int x, int y, int w, int h) : d_(d), x_(x), y_(y), w_(w), h_(h) {
        Visual* visual = DefaultVisual(d, DefaultScreen(d));
        int depth = DefaultDepth(d, DefaultScreen(d));
        if (XShmQueryExtension(d)) {
            image_ = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &shm_, w, h);
            if (image_ != nullptr) {
                shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * h, IPC_CREAT | 0600);
                shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
                shm_.readOnly = False;
                shm_ok_ = XShmAttach(d, &shm_) != 0;
                XSync(d, False);
                shmctl(shm_.shmid, IPC_RMID, nullptr);
            }
        }
    }
    ~Grabber() {
        if (shm_ok_) {
            XShmDetach(d_, &shm_);
            shmdt(shm_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    // The rectangle's bytes, row after row.
    std::vector<char> grab() {
        if (shm_ok_) {
            XShmGetImage(d_, DefaultRootWindow(d_), image_, x_, y_, AllPlanes);
            return {image_->data, image_->data + image_->bytes_per_line * h_};
        }
        XImage* img = XGetImage(d_, DefaultRootWindow(d_), x_, y_, w_, h_, AllPlanes, ZPixmap);
        if (img == nullptr) die("cannot read the screen");
        std::vector<char> bytes(img->data, img->data + img->bytes_per_line * h_);
        XDestroyImage(img);
        return bytes;
    }

  private:
    Display* d_;
    int x_, y_, w_, h_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shm_ok_ = false;
};

int pixel_switch(char** argv) {
    Display* d = open_display();
    Window win = std::strtoul(argv[2], nullptr, 0);
    int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    int rx, ry;
    to_root(d, win, std::atoi(argv[5]), std::atoi(argv[6]), &rx, &ry);
    int rw = std::atoi(argv[7]), rh = std::atoi(argv[8]);
    double timeout = std::atof(argv[9]);
    Grabber grabber(d, rx, ry, rw, rh);

    move_to(d, win, x, y);
    auto seen = switch_watch::watch([&] { return grabber.grab(); }, [&] { press(d); }, timeout,
                                    std::chrono::milliseconds(2));
    return switch_watch::report(seen);
}

struct ProcInfo {
    std::string comm;
    long long sched_ns = 0;
    long long stat_ns = 0;
    long long rss_kb = 0;
};

// Empty once the process or thread is gone: they end while being measured.
std::string read_file(const std::string& path) {
    return quorvel::platform::read_regular_file(path, quorvel::platform::kMaxProcFileBytes)
        .value_or("");
}

// The process's parent and its utime+stime in ns, from /proc/PID/stat.
bool read_stat(int pid, int* ppid, long long* ns, std::string* comm) {
    auto stat = bench_proc::read_stat(pid);
    if (!stat) return false;
    *ppid = stat->ppid;
    *comm = stat->comm;
    *ns = static_cast<long long>(stat->ticks) * (1000000000LL / sysconf(_SC_CLK_TCK));
    return true;
}

// The cgroup's CPU time so far, in ns; -1 when it cannot be read.
long long cgroup_usage_ns(const std::string& cgroup) {
    std::istringstream stat(read_file(cgroup + "/cpu.stat"));
    for (std::string key, value; stat >> key >> value;) {
        if (key == "usage_usec") return std::atoll(value.c_str()) * 1000;
    }
    return -1;
}

// Every process in the cgroup (and its web/), with its time and memory.
std::map<int, ProcInfo> snapshot(const std::string& cgroup) {
    std::map<int, ProcInfo> tree;
    std::istringstream procs(read_file(cgroup + "/cgroup.procs") + " " +
                             read_file(cgroup + "/web/cgroup.procs"));
    for (int pid; procs >> pid;) {
        int ppid;
        ProcInfo info;
        if (!read_stat(pid, &ppid, &info.stat_ns, &info.comm)) continue;
        tree[pid] = info;
    }
    for (auto& [pid, info] : tree) {
        std::string base = "/proc/" + std::to_string(pid);
        if (DIR* tasks = opendir((base + "/task").c_str())) {
            while (dirent* t = readdir(tasks)) {
                if (t->d_name[0] == '.') continue;
                info.sched_ns +=
                    std::atoll(read_file(base + "/task/" + t->d_name + "/schedstat").c_str());
            }
            closedir(tasks);
        }
        std::istringstream status(read_file(base + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) info.rss_kb = std::atoll(line.c_str() + 6);
        }
    }
    return tree;
}

int cpu(char** argv) {
    std::string cgroup = argv[2];
    int root = std::atoi(argv[3]);
    double seconds = std::atof(argv[4]);
    std::string web = cgroup + "/web";
    auto before = snapshot(cgroup);
    long long web_before = cgroup_usage_ns(web);
    long long usage_before = cgroup_usage_ns(cgroup);
    if (usage_before < 0) die("cannot read the cgroup's cpu.stat");
    double start = now_ms_f();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    long long tree_ns = cgroup_usage_ns(cgroup) - usage_before;
    long long web_ns = web_before < 0 ? -1 : cgroup_usage_ns(web) - web_before;
    double wall_ns = (now_ms_f() - start) * 1e6;
    auto after = snapshot(cgroup);
    long long main_ns = 0, rss_kb = 0;
    for (auto& [pid, info] : after) {
        long long used = 0;
        if (auto it = before.find(pid); it != before.end()) {
            used = std::max(info.sched_ns - it->second.sched_ns, info.stat_ns - it->second.stat_ns);
        }
        std::printf("proc pid=%d comm=%s cpu_ns=%lld rss_kb=%lld\n", pid, info.comm.c_str(), used,
                    info.rss_kb);
        rss_kb += info.rss_kb;
        if (pid == root) main_ns = used;
    }
    char web_pct[32] = "none";
    if (web_ns >= 0) std::snprintf(web_pct, sizeof web_pct, "%.3f", 100.0 * web_ns / wall_ns);
    std::printf("total procs=%zu tree_pct=%.3f main_pct=%.3f web_pct=%s rss_kb=%lld wall_s=%.2f\n",
                after.size(), 100.0 * tree_ns / wall_ns, 100.0 * main_ns / wall_ns, web_pct, rss_kb,
                wall_ns / 1e9);
    return after.count(root) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "spawn") return spawn(argc, argv);
    if (cmd == "cpu" && argc == 5) return cpu(argv);
    if ((cmd == "click" || cmd == "focus") && argc == 5) {
        Display* d = open_display();
        Window win = std::strtoul(argv[2], nullptr, 0);
        move_to(d, win, std::atoi(argv[3]), std::atoi(argv[4]));
        if (cmd == "click") {
            press(d);
        } else {
            XSetInputFocus(d, win, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
        }
        return 0;
    }
    if (cmd == "switch" && argc == 10) return pixel_switch(argv);
    std::fprintf(stderr, "usage: xwin spawn|focus|click|switch|cpu ... (see the source)\n");
    return 2;
}
