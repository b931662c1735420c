"""A stand-in for systemd-logind on a private bus, as far as a session's
presence goes: the manager's GetSession and GetSessionByPID, its
PrepareForSleep and SessionRemoved signals and BlockInhibited property (sent
in PropertiesChanged, as logind does), and each session's Active and
LockedHint (sent likewise, also when the desktop sets the hint through
SetLockedHint); PreparingForSleep is read only, never sent.

  logind.py ADDRESS [--session ID]... [--by-pid ID] [--user-display ID]
      [--with-gdm] [--no-input]

--by-pid        the session GetSessionByPID answers for every process; without
                it that call fails as for a process in no session
--user-display  the calling user's object (user/self) names this session as
                its display session, where GNOME Shell looks for its own
--with-gdm      GDM's manager as well: GNOME Shell offers its screen lock only
                with GDM on the system bus
--no-input      no commands: serves until killed

Commands:
  active ID true|false      locked ID true|false
  sleep true|false          inhibit WHAT (colon-separated, "-" for none)
  remove ID                 quit"""
import argparse

from gi.repository import GLib

from standin import Fault, Standin, boolean

NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"

MANAGER_XML = """<node><interface name="org.freedesktop.login1.Manager">
  <method name="GetSession">
    <arg type="s" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="GetSessionByPID">
    <arg type="u" direction="in"/><arg type="o" direction="out"/>
  </method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
  <signal name="SessionRemoved"><arg type="s"/><arg type="o"/></signal>
  <property name="BlockInhibited" type="s" access="read"/>
  <property name="PreparingForSleep" type="b" access="read">
    <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
  </property>
</interface></node>"""

SESSION_XML = """<node><interface name="org.freedesktop.login1.Session">
  <method name="SetLockedHint"><arg type="b" direction="in"/></method>
  <property name="Id" type="s" access="read"/>
  <property name="Class" type="s" access="read"/>
  <property name="Active" type="b" access="read"/>
  <property name="LockedHint" type="b" access="read"/>
</interface></node>"""

USER_XML = """<node><interface name="org.freedesktop.login1.User">
  <property name="Display" type="(so)" access="read"/>
  <property name="Sessions" type="a(so)" access="read"/>
</interface></node>"""

GDM_XML = """<node><interface name="org.gnome.DisplayManager.Manager">
  <method name="RegisterSession"><arg type="a{sv}" direction="in"/></method>
  <property name="Version" type="s" access="read"/>
</interface></node>"""


def session_path(session_id):
    return f"/org/freedesktop/login1/session/{session_id}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--session", action="append", default=[])
    parser.add_argument("--by-pid")
    parser.add_argument("--user-display")
    parser.add_argument("--with-gdm", action="store_true")
    parser.add_argument("--no-input", action="store_true")
    args = parser.parse_args()

    standin = Standin(args.address)
    sessions = {}
    manager = {"BlockInhibited": "", "PreparingForSleep": False}

    def get_session(session_id):
        if session_id not in sessions:
            raise Fault("org.freedesktop.login1.NoSuchSession", f"No session '{session_id}' known")
        return GLib.Variant("(o)", (session_path(session_id),))

    def get_session_by_pid(pid):
        if args.by_pid is None:
            raise Fault("org.freedesktop.login1.NoSessionForPID",
                        f"PID {pid} does not belong to any known session")
        return get_session(args.by_pid)

    standin.serve(MANAGER_PATH, MANAGER_XML,
                  {"GetSession": get_session, "GetSessionByPID": get_session_by_pid},
                  {"BlockInhibited": lambda: GLib.Variant("s", manager["BlockInhibited"]),
                   "PreparingForSleep": lambda: GLib.Variant("b", manager["PreparingForSleep"])})

    def set_session(session_id, prop, value):
        sessions[session_id][prop] = value
        standin.changed(session_path(session_id), SESSION, {prop: GLib.Variant("b", value)})

    def add_session(session_id):
        state = sessions[session_id] = {"Active": True, "LockedHint": False}
        standin.serve(session_path(session_id), SESSION_XML,
                      {"SetLockedHint": lambda locked: set_session(session_id, "LockedHint", locked)},
                      {"Id": lambda: GLib.Variant("s", session_id),
                       "Class": lambda: GLib.Variant("s", "user"),
                       "Active": lambda: GLib.Variant("b", state["Active"]),
                       "LockedHint": lambda: GLib.Variant("b", state["LockedHint"])})

    for session_id in args.session:
        add_session(session_id)

    if args.user_display:
        display = (args.user_display, session_path(args.user_display))
        standin.serve("/org/freedesktop/login1/user/self", USER_XML, {},
                      {"Display": lambda: GLib.Variant("(so)", display),
                       "Sessions": lambda: GLib.Variant("a(so)", [display])})

    def sleep(value):
        manager["PreparingForSleep"] = boolean(value)
        standin.emit(MANAGER_PATH, MANAGER, "PrepareForSleep", GLib.Variant("(b)", (boolean(value),)))

    def inhibit(what):
        manager["BlockInhibited"] = "" if what == "-" else what
        standin.changed(MANAGER_PATH, MANAGER,
                        {"BlockInhibited": GLib.Variant("s", manager["BlockInhibited"])})

    def remove(session_id):
        del sessions[session_id]
        standin.unserve(session_path(session_id), SESSION)
        standin.emit(MANAGER_PATH, MANAGER, "SessionRemoved",
                     GLib.Variant("(so)", (session_id, session_path(session_id))))

    standin.commands.update({
        "active": lambda session_id, value: set_session(session_id, "Active", boolean(value)),
        "locked": lambda session_id, value: set_session(session_id, "LockedHint", boolean(value)),
        "sleep": sleep, "inhibit": inhibit, "remove": remove})
    standin.own(NAME)
    if args.with_gdm:
        standin.serve("/org/gnome/DisplayManager/Manager", GDM_XML,
                      {"RegisterSession": lambda options: None},
                      {"Version": lambda: GLib.Variant("s", "43.0")})
        standin.own("org.gnome.DisplayManager")
    standin.run(read_input=not args.no_input)


if __name__ == "__main__":
    main()
