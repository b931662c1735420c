// Gio's D-Bus as GJS offers it to the shell, on a small bus of its own:
// wrapJSObject reads the interface from its XML and dispatches a call the way
// GJS does (a plain method before its *Async form, which gets the invocation),
// replies are packed by their out arguments, and a signal must match its
// declared arguments. The bus knows which client holds which well-known name,
// answers GetNameOwner later (as a real bus does), and tells name watchers of
// every change.
import GLib from './glib.mjs';

function attributes(tag) {
    return Object.fromEntries([...tag.matchAll(/(\w+)="([^"]*)"/g)].map(m => [m[1], m[2]]));
}

function members(xml, kind) {
    const found = new Map();
    const pattern = new RegExp(`<${kind}\\s+name="([^"]+)"\\s*(?:/>|>([\\s\\S]*?)</${kind}>)`, 'g');
    for (const [, name, body = ''] of xml.matchAll(pattern)) {
        const args = [...body.matchAll(/<arg\b[^>]*>/g)].map(m => attributes(m[0]));
        found.set(name, args);
    }
    return found;
}

const tuple = args => `(${args.map(a => a.type).join('')})`;

// A D-Bus error as a client sees it.
export class DBusError extends Error {
    constructor(name, message) {
        super(`${name}: ${message}`);
        this.name = name;
    }
}

// The call a method handler gets: who made it, and the one reply it may give.
class Invocation {
    constructor(sender, outs, resolve, reject) {
        this._sender = sender;
        this._outs = outs;
        this._resolve = resolve;
        this._reject = reject;
        this.answered = false;
    }

    get_sender() {
        return this._sender;
    }

    _answer() {
        if (this.answered)
            throw new Error('a call answered twice');
        this.answered = true;
    }

    return_value(variant) {
        this._answer();
        if (!(variant instanceof GLib.Variant) || variant.get_type_string() !== tuple(this._outs))
            throw new TypeError(`the reply must be a ${tuple(this._outs)}`);
        this._resolve(variant.deepUnpack());
    }

    return_dbus_error(name, message) {
        this._answer();
        this._reject(new DBusError(name, message));
    }
}

// The shell's connection: its objects by path, every signal it emits (with
// the one client it is sent to, or null for all), and the bus behind it.
class Connection {
    constructor() {
        this.objects = new Map();
        this.signals = [];
        this.reset();
    }

    // A bus with no names, no watches and nothing exported.
    reset() {
        this.objects.clear();
        this.signals.length = 0;
        this._owners = new Map();
        this._watches = new Map();
        this._nextWatch = 1;
        this._pending = 0;
    }

    get watchCount() {
        return this._watches.size;
    }

    // `unique` (a client's unique name) holds `name` from now on; null frees it.
    setOwner(name, unique) {
        if (unique)
            this._owners.set(name, unique);
        else
            this._owners.delete(name);
        for (const watch of [...this._watches.values()]) {
            if (watch.name === name && watch.told !== undefined)
                this._tellWatch(watch);
        }
    }

    _tellWatch(watch) {
        const owner = this._owners.get(watch.name) ?? null;
        if (owner === watch.told)
            return;
        if (watch.told)
            watch.vanished?.(this, watch.name);
        watch.told = owner;
        if (owner)
            watch.appeared?.(this, watch.name, owner);
    }

    // Later, as the bus's replies and a watch's first word come.
    _later(work) {
        this._pending++;
        setImmediate(() => {
            this._pending--;
            work();
        });
    }

    // Until the bus has nothing left to deliver.
    async settle() {
        while (this._pending > 0)
            await new Promise(resolve => setImmediate(resolve));
    }

    // A method call by the client `sender`: arguments in, a promise of the
    // unpacked reply out; a D-Bus error rejects it.
    callFrom(sender, path, iface, method, args) {
        const object = this.objects.get(path);
        if (!object || object.interfaceName !== iface) {
            return Promise.reject(new DBusError('org.freedesktop.DBus.Error.UnknownMethod',
                `no ${iface} at ${path}`));
        }
        return object._call(sender, method, args);
    }

    // Gio.DBusConnection.call, for the bus daemon's GetNameOwner alone.
    call(busName, objectPath, iface, method, params, replyType, flags, timeout, cancellable, callback) {
        if (busName !== 'org.freedesktop.DBus' || objectPath !== '/org/freedesktop/DBus' ||
            iface !== 'org.freedesktop.DBus' || method !== 'GetNameOwner')
            throw new Error(`the stand-in bus has no ${iface}.${method} at ${busName} ${objectPath}`);
        if (params.get_type_string() !== '(s)' || typeof callback !== 'function')
            throw new TypeError('GetNameOwner takes (s) and a callback');
        const [name] = params.deepUnpack();
        this._later(() => {
            // Answered as the bus stands when the reply leaves.
            const owner = this._owners.get(name);
            callback(this, owner ? {reply: new GLib.Variant('(s)', [owner])}
                : {error: new DBusError('org.freedesktop.DBus.Error.NameHasNoOwner', name)});
        });
    }

    call_finish(result) {
        if (result.error)
            throw result.error;
        return result.reply;
    }

    emit_signal(destination, path, iface, name, variant) {
        const object = this.objects.get(path);
        if (!object || object.interfaceName !== iface)
            throw new Error(`${name} emitted for no exported ${iface} at ${path}`);
        const args = object._signals.get(name);
        if (!args)
            throw new Error(`no signal ${name} in the interface`);
        if (!(variant instanceof GLib.Variant) || variant.get_type_string() !== tuple(args))
            throw new TypeError(`${name} wants ${tuple(args)}`);
        this.signals.push({destination, path, name, args: variant.deepUnpack()});
        return true;
    }
}

class ExportedObject {
    constructor(xml, impl) {
        const name = /<interface\s+name="([^"]+)"/.exec(xml);
        if (!name)
            throw new Error('the XML names no interface');
        this.interfaceName = name[1];
        this._methods = members(xml, 'method');
        this._signals = members(xml, 'signal');
        this._impl = impl;
        this._connection = null;
        this._path = null;
    }

    export(connection, path) {
        if (this._connection)
            throw new Error('already exported');
        if (connection.objects.has(path))
            throw new Error(`an object is already exported at ${path}`);
        connection.objects.set(path, this);
        this._connection = connection;
        this._path = path;
    }

    unexport() {
        if (!this._connection)
            return;
        this._connection.objects.delete(this._path);
        this._connection = null;
        this._path = null;
    }

    // To every client of the bus.
    emit_signal(name, variant) {
        if (!this._connection)
            throw new Error(`${name} emitted while not exported`);
        this._connection.emit_signal(null, this._path, this.interfaceName, name, variant);
    }

    _call(sender, method, args) {
        const declared = this._methods.get(method);
        if (!declared)
            return Promise.reject(new DBusError('org.freedesktop.DBus.Error.UnknownMethod', method));
        const ins = declared.filter(a => (a.direction ?? 'in') === 'in');
        const outs = declared.filter(a => a.direction === 'out');
        const params = new GLib.Variant(tuple(ins), args).deepUnpack();
        return new Promise((resolve, reject) => {
            const invocation = new Invocation(sender, outs, resolve, reject);
            if (this._impl[method]) {
                let reply = this._impl[method](...params);
                if (!(reply instanceof GLib.Variant)) {
                    // GJS lets a method with one out argument return it bare.
                    if (reply === undefined)
                        reply = [];
                    else if (outs.length === 1)
                        reply = [reply];
                    reply = new GLib.Variant(tuple(outs), reply);
                }
                invocation.return_value(reply);
            } else if (this._impl[`${method}Async`]) {
                this._impl[`${method}Async`](params, invocation);
            } else {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method);
            }
        });
    }
}

export const DBus = {session: new Connection()};

export const DBusExportedObject = {
    wrapJSObject: (xml, impl) => new ExportedObject(xml, impl),
};

export const DBusCallFlags = {NONE: 0};
export const BusNameWatcherFlags = {NONE: 0};

// Its first word comes later: GDBus asks the bus first.
export function bus_watch_name_on_connection(connection, name, flags, appeared, vanished) {
    const id = connection._nextWatch++;
    const watch = {name, appeared, vanished, told: undefined};
    connection._watches.set(id, watch);
    connection._later(() => {
        if (!connection._watches.has(id))
            return;
        const owner = connection._owners.get(name) ?? null;
        watch.told = owner;
        if (owner)
            appeared?.(connection, name, owner);
        else
            vanished?.(connection, name);
    });
    return id;
}

export function bus_unwatch_name(id) {
    if (!DBus.session._watches.delete(id))
        throw new Error(`no name watch ${id}`);
}

export default {
    DBus, DBusExportedObject, DBusCallFlags, BusNameWatcherFlags,
    bus_watch_name_on_connection, bus_unwatch_name,
};
