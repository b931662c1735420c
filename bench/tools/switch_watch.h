// Shared by xwin (X11) and wlwin (headless sway): the clock their output is in (milliseconds
// since the epoch, as the page probe's Date.now()) and the look at a page switch.
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace switch_watch {

inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline double now_ms_f() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Seen {
    double clicked = 0;
    double first = -1;  // ms after the click; -1: nothing changed
    double settled = -1;
    bool still_before = false;
};

// With the pointer already on the entry: waits for hover effects to pass, looks twice, clicks,
// then looks (`grab` gives the rectangle's pixels) until the pixels change and then rest for
// 600 ms, or until `timeout_ms`; `pause` between looks.
template <class Grab, class Click>
Seen watch(Grab&& grab, Click&& click, double timeout_ms, std::chrono::milliseconds pause) {
    Seen seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<char> before = grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<char> previous = grab();
    seen.still_before = before == previous;

    seen.clicked = now_ms_f();
    click();
    while (now_ms_f() - seen.clicked < timeout_ms) {
        std::vector<char> shot = grab();
        double at = now_ms_f() - seen.clicked;
        if (shot != previous) {
            if (seen.first < 0) seen.first = at;
            seen.settled = at;
            previous.swap(shot);
        } else if (seen.first >= 0 && at - seen.settled > 600) {
            break;
        }
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return seen;
}

// Prints "click= first= settled= still_before=" and `extra`; 1 when nothing changed.
inline int report(const Seen& seen, const char* extra = "") {
    if (seen.first < 0) {
        std::printf("click=%.0f first=none settled=none still_before=%d%s\n", seen.clicked,
                    seen.still_before, extra);
        return 1;
    }
    std::printf("click=%.0f first=%.1f settled=%.1f still_before=%d%s\n", seen.clicked, seen.first,
                seen.settled, seen.still_before, extra);
    return 0;
}

}  // namespace switch_watch
