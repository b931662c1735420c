"""Stand-ins for the session-bus services that tell presence, on a private
bus; each one asked for on the command line is served:

  session_services.py ADDRESS [--shield] [--gnome-screensaver]
      [--freedesktop PATH]... [--active] [--session-manager property|method]
      [--idle-monitor]

--shield             GNOME Shell's org.gnome.Shell.ScreenShield (interface
                     org.gnome.ScreenSaver at /org/gnome/ScreenSaver)
--gnome-screensaver  org.gnome.ScreenSaver, same interface and path
--freedesktop PATH   org.freedesktop.ScreenSaver at PATH (KDE serves two)
--active             the screen savers are active from the start
--session-manager    org.gnome.SessionManager: IsInhibited, InhibitorAdded
                     and InhibitorRemoved, and with "property" also
                     InhibitedActions, sent in PropertiesChanged (older
                     session managers had no such property)
--idle-monitor       Mutter's org.gnome.Mutter.IdleMonitor on a clock of its
                     own: the idle time moves only by command

Commands:
  active shield|gnome-screensaver|freedesktop true|false
  inhibit FLAGS        the inhibited actions (8: idle)
  idle MS              no input for MS milliseconds now: idle watches due fire
  input                input now: user-active watches fire (once)
  watches              prints "watches" and the watches held, sorted
  release NAME         quit"""
import argparse
import itertools

from gi.repository import GLib

from standin import Fault, Standin, boolean

SCREENSAVER_XML = """<node><interface name="{0}">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <method name="SetActive"><arg type="b" direction="in"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>"""

SESSION_MANAGER = "org.gnome.SessionManager"
SESSION_MANAGER_PATH = "/org/gnome/SessionManager"
SESSION_MANAGER_XML = """<node><interface name="org.gnome.SessionManager">
  <method name="IsInhibited">
    <arg type="u" direction="in"/><arg type="b" direction="out"/>
  </method>
  <signal name="InhibitorAdded"><arg type="o"/></signal>
  <signal name="InhibitorRemoved"><arg type="o"/></signal>
  {0}
</interface></node>"""
INHIBITED_ACTIONS = '<property name="InhibitedActions" type="u" access="read"/>'

IDLE_MONITOR = "org.gnome.Mutter.IdleMonitor"
IDLE_MONITOR_PATH = "/org/gnome/Mutter/IdleMonitor/Core"
IDLE_MONITOR_XML = """<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
  <method name="AddIdleWatch">
    <arg type="t" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="AddUserActiveWatch"><arg type="u" direction="out"/></method>
  <method name="RemoveWatch"><arg type="u" direction="in"/></method>
  <signal name="WatchFired"><arg type="u"/></signal>
</interface></node>"""


def serve_screensaver(standin, savers, kind, name, interface, paths, active):
    state = savers[kind] = {"active": active}

    def set_active(value):
        state["active"] = value
        for path in paths:
            standin.emit(path, interface, "ActiveChanged", GLib.Variant("(b)", (value,)))

    state["set"] = set_active
    for path in paths:
        standin.serve(path, SCREENSAVER_XML.format(interface),
                      {"GetActive": lambda: GLib.Variant("(b)", (state["active"],)),
                       "SetActive": lambda value: set_active(value)}, {})
    standin.own(name)


def serve_session_manager(standin, with_property):
    state = {"inhibited": 0}
    inhibitor = itertools.count(1)
    standin.serve(SESSION_MANAGER_PATH,
                  SESSION_MANAGER_XML.format(INHIBITED_ACTIONS if with_property else ""),
                  {"IsInhibited": lambda flags: GLib.Variant("(b)", (state["inhibited"] & flags != 0,))},
                  {"InhibitedActions": lambda: GLib.Variant("u", state["inhibited"])})

    def inhibit(flags):
        before, state["inhibited"] = state["inhibited"], int(flags)
        path = f"/org/gnome/SessionManager/Inhibitor{next(inhibitor)}"
        signal = "InhibitorAdded" if state["inhibited"] > before else "InhibitorRemoved"
        standin.emit(SESSION_MANAGER_PATH, SESSION_MANAGER, signal, GLib.Variant("(o)", (path,)))
        if with_property:
            standin.changed(SESSION_MANAGER_PATH, SESSION_MANAGER,
                            {"InhibitedActions": GLib.Variant("u", state["inhibited"])})

    standin.commands["inhibit"] = inhibit
    standin.own(SESSION_MANAGER)


def serve_idle_monitor(standin):
    # id -> interval in ms (0: a user-active watch); idle watches that fired
    # in this idle time do not fire again until input.
    watches = {}
    fired = set()
    ids = itertools.count(1)
    clock = {"idle": 0}

    def fire(watch_id):
        standin.emit(IDLE_MONITOR_PATH, IDLE_MONITOR, "WatchFired", GLib.Variant("(u)", (watch_id,)))

    def fire_due():
        for watch_id, interval in sorted(watches.items()):
            if interval and watch_id not in fired and clock["idle"] >= interval:
                fired.add(watch_id)
                fire(watch_id)

    def add_idle_watch(interval):
        if interval == 0:
            raise Fault("org.freedesktop.DBus.Error.InvalidArgs", "Invalid interval")
        watch_id = next(ids)
        watches[watch_id] = interval
        # As Mutter: a watch whose time has passed fires at once, after the reply.
        GLib.idle_add(lambda: fire_due() and False)
        return GLib.Variant("(u)", (watch_id,))

    def add_user_active_watch():
        watch_id = next(ids)
        watches[watch_id] = 0
        return GLib.Variant("(u)", (watch_id,))

    def remove_watch(watch_id):
        watches.pop(watch_id, None)
        fired.discard(watch_id)

    standin.serve(IDLE_MONITOR_PATH, IDLE_MONITOR_XML,
                  {"GetIdletime": lambda: GLib.Variant("(t)", (clock["idle"],)),
                   "AddIdleWatch": add_idle_watch,
                   "AddUserActiveWatch": add_user_active_watch,
                   "RemoveWatch": remove_watch}, {})

    def idle(ms):
        clock["idle"] = int(ms)
        fire_due()

    def user_input():
        clock["idle"] = 0
        fired.clear()
        for watch_id, interval in sorted(watches.items()):
            if interval == 0:
                del watches[watch_id]
                fire(watch_id)

    def listed():
        kinds = sorted(f"idle:{interval}" if interval else "active" for interval in watches.values())
        return " ".join(["watches"] + kinds)

    standin.commands.update({"idle": idle, "input": user_input, "watches": listed})
    standin.own(IDLE_MONITOR)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--shield", action="store_true")
    parser.add_argument("--gnome-screensaver", action="store_true")
    parser.add_argument("--freedesktop", action="append", default=[])
    parser.add_argument("--active", action="store_true")
    parser.add_argument("--session-manager", choices=["property", "method"])
    parser.add_argument("--idle-monitor", action="store_true")
    args = parser.parse_args()

    standin = Standin(args.address)
    savers = {}
    if args.shield:
        serve_screensaver(standin, savers, "shield", "org.gnome.Shell.ScreenShield",
                          "org.gnome.ScreenSaver", ["/org/gnome/ScreenSaver"], args.active)
    if args.gnome_screensaver:
        serve_screensaver(standin, savers, "gnome-screensaver", "org.gnome.ScreenSaver",
                          "org.gnome.ScreenSaver", ["/org/gnome/ScreenSaver"], args.active)
    if args.freedesktop:
        serve_screensaver(standin, savers, "freedesktop", "org.freedesktop.ScreenSaver",
                          "org.freedesktop.ScreenSaver", args.freedesktop, args.active)
    if args.session_manager:
        serve_session_manager(standin, args.session_manager == "property")
    if args.idle_monitor:
        serve_idle_monitor(standin)

    standin.commands["active"] = lambda kind, value: savers[kind]["set"](boolean(value))
    standin.run()


if __name__ == "__main__":
    main()
