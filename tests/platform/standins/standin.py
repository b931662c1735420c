"""What the stand-in services share: a connection to the bus whose address
is the first argument, names taken and given back, objects served from
introspection XML, and commands read line by line from standard input. Each
command is answered "ok" once the signals it caused are on the wire, or
"error TEXT". "ready" is printed once every name is taken; "quit" (or the end
of the input) closes the connection, which gives the names back. One that
takes no commands serves until it is killed."""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PROPERTIES = "org.freedesktop.DBus.Properties"


class Fault(Exception):
    """A D-Bus error to answer a call with."""

    def __init__(self, name, text):
        super().__init__(text)
        self.name = name


class Standin:
    def __init__(self, address):
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.bus.set_exit_on_close(False)
        self.loop = GLib.MainLoop()
        self.commands = {"quit": self.quit, "release": self.release}
        self.registrations = {}
        self._input = b""

    def _bus_call(self, method, args, reply):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None)

    def own(self, name):
        # 4: do not queue behind another owner.
        answer = self._bus_call("RequestName", GLib.Variant("(su)", (name, 4)), "(u)")
        if answer.unpack()[0] != 1:
            sys.exit(f"could not take {name}")

    def release(self, name):
        self._bus_call("ReleaseName", GLib.Variant("(s)", (name,)), "(u)")

    def serve(self, path, xml, methods, properties):
        """Serves the one interface in `xml` at `path`. `methods` maps a method
        name to a function of the call's arguments answering a GLib.Variant
        (or None); `properties` maps a property name to a function answering
        its GLib.Variant."""
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

        def on_call(conn, sender, obj, iface, method, params, invocation):
            try:
                invocation.return_value(methods[method](*params.unpack()))
            except Fault as fault:
                invocation.return_dbus_error(fault.name, str(fault))

        def on_get(conn, sender, obj, iface, prop):
            return properties[prop]()

        self.registrations[path, info.name] = self.bus.register_object(
            path, info, on_call, on_get, None)
        return info.name

    def unserve(self, path, interface):
        self.bus.unregister_object(self.registrations.pop((path, interface)))

    def emit(self, path, interface, signal, args=None):
        self.bus.emit_signal(None, path, interface, signal, args)

    def changed(self, path, interface, values, invalidated=()):
        """PropertiesChanged with the new values (name to GLib.Variant)."""
        self.emit(path, PROPERTIES, "PropertiesChanged",
                  GLib.Variant("(sa{sv}as)", (interface, values, list(invalidated))))

    def quit(self):
        self.loop.quit()

    def _on_input(self, fd, condition):
        data = os.read(fd, 4096)
        if not data:
            self.loop.quit()
            return GLib.SOURCE_REMOVE
        self._input += data
        while b"\n" in self._input:
            line, self._input = self._input.split(b"\n", 1)
            words = line.decode().split()
            if not words:
                continue
            try:
                result = self.commands[words[0]](*words[1:])
                self.bus.flush_sync(None)
                if result is not None:
                    print(result)
                print("ok", flush=True)
            except Exception as e:  # the test reads what went wrong
                print(f"error {type(e).__name__}: {e}", flush=True)
        return GLib.SOURCE_CONTINUE

    def run(self, read_input=True):
        """Serves until "quit" or the end of the input; without input, until killed."""
        if read_input:
            GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                                  GLib.IOCondition.IN | GLib.IOCondition.HUP, self._on_input)
        print("ready", flush=True)
        self.loop.run()
        if not self.bus.is_closed():
            self.bus.flush_sync(None)
            self.bus.close_sync(None)


def boolean(word):
    if word not in ("true", "false"):
        raise ValueError(f"not true or false: {word}")
    return word == "true"
