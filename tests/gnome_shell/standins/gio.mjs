// Gio's D-Bus export as GJS offers it to the shell: wrapJSObject reads the
// interface from its XML, method calls are packed by their out arguments the
// way GJS packs them, and a signal must match its declared arguments.
import GLib, {tupleMembers} from './glib.mjs';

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

// The bus connection the shell exports on: its objects by path, and every
// signal emitted on it.
class Connection {
    constructor() {
        this.objects = new Map();
        this.signals = [];
    }

    // A method call as a client makes it: arguments in, the unpacked reply out.
    call(path, iface, method, args) {
        const object = this.objects.get(path);
        if (!object || object.interfaceName !== iface)
            throw new Error(`no object ${path} with ${iface}`);
        return object._call(method, args);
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

    emit_signal(name, variant) {
        if (!this._connection)
            throw new Error(`${name} emitted while not exported`);
        const args = this._signals.get(name);
        if (!args)
            throw new Error(`no signal ${name} in the interface`);
        if (!(variant instanceof GLib.Variant) || variant.get_type_string() !== tuple(args))
            throw new TypeError(`${name} wants ${tuple(args)}`);
        this._connection.signals.push({path: this._path, name, args: variant.deepUnpack()});
    }

    _call(method, args) {
        const declared = this._methods.get(method);
        if (!declared)
            throw new Error(`no method ${method} in the interface`);
        const ins = declared.filter(a => (a.direction ?? 'in') === 'in');
        const outs = declared.filter(a => a.direction === 'out');
        const params = new GLib.Variant(tuple(ins), args).deepUnpack();
        let reply = this._impl[method](...params);
        if (reply instanceof GLib.Variant) {
            if (reply.get_type_string() !== tuple(outs))
                throw new TypeError(`${method} replied ${reply.get_type_string()}`);
            return reply.deepUnpack();
        }
        // GJS lets a method with one out argument return it bare.
        if (reply === undefined)
            reply = [];
        else if (outs.length === 1)
            reply = [reply];
        return new GLib.Variant(tuple(outs), reply).deepUnpack();
    }
}

export const DBus = {session: new Connection()};

export const DBusExportedObject = {
    wrapJSObject: (xml, impl) => new ExportedObject(xml, impl),
};

export default {DBus, DBusExportedObject};
