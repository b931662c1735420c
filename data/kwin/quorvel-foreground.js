// Tells Quorvel which window is in front: the active window at load, each
// activation, and each change of the active window's title. On Wayland only
// KWin knows this, so Quorvel loads this script through org.kde.kwin.Scripting
// and unloads it when it stops.
//
// A script cannot be called over D-Bus nor be handed arguments: Quorvel loads
// a copy of this file whose first line names its own connection on the bus,
// `var kService = ":1.42";`, so activations go to that process alone.
var kPath = "/com/quorvel/Foreground";
var kInterface = "com.quorvel.Foreground1";

// Plasma 6 calls clients windows; Plasma 5 has only the client names.
var activated = workspace.windowActivated || workspace.clientActivated;

function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

// A process id of 0 means nothing is in front (or KWin does not know the
// window's process, then the class says a window is there).
function report(window) {
    if (!window) {
        callDBus(kService, kPath, kInterface, "Activated", 0, "", "");
        return;
    }
    var pid = typeof window.pid === "number" && window.pid > 0 ? window.pid : 0;
    callDBus(kService, kPath, kInterface, "Activated", pid, String(window.resourceClass || ""),
             String(window.caption || ""));
}

var followed = null;

function onCaptionChanged() {
    if (followed) report(followed);
}

function follow(window) {
    if (followed) {
        // The window may be gone already, and its signal with it.
        try {
            followed.captionChanged.disconnect(onCaptionChanged);
        } catch (e) {
        }
    }
    followed = window || null;
    if (followed && followed.captionChanged) followed.captionChanged.connect(onCaptionChanged);
    report(followed);
}

activated.connect(follow);
follow(activeWindow());
