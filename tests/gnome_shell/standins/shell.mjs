// The shell's `global` as the extension uses it: the display with its focused
// window, the window actors, the current time; and mutter's windows. Each
// object counts its connected handlers, so a test sees what is left behind.
class Signals {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(signal, callback) {
        const id = this._next++;
        this._handlers.set(id, {signal, callback});
        return id;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`no handler ${id} to disconnect`);
    }

    get handlerCount() {
        return this._handlers.size;
    }

    emit(signal) {
        for (const {signal: s, callback} of [...this._handlers.values()]) {
            if (s === signal)
                callback(this);
        }
    }
}

export class MetaWindow extends Signals {
    // pid as mutter gives it: 0 or -1 when it cannot tell.
    constructor({pid, wmClass = null, title = null, overrideRedirect = false}) {
        super();
        this._pid = pid;
        this._wmClass = wmClass;
        this._title = title;
        this._overrideRedirect = overrideRedirect;
        this.deletedAt = [];
    }

    get_pid() {
        return this._pid;
    }

    get_wm_class() {
        return this._wmClass;
    }

    get_title() {
        return this._title;
    }

    is_override_redirect() {
        return this._overrideRedirect;
    }

    delete(time) {
        this.deletedAt.push(time);
    }

    setTitle(title) {
        this._title = title;
        this.emit('notify::title');
    }
}

class Display extends Signals {
    constructor() {
        super();
        this.focus_window = null;
    }

    focus(window) {
        this.focus_window = window;
        this.emit('notify::focus-window');
    }
}

export class ShellGlobal {
    constructor() {
        this.display = new Display();
        this.windows = [];
        this.time = 4242;
    }

    addWindow(props) {
        const window = new MetaWindow(props);
        this.windows.push(window);
        return window;
    }

    get_window_actors() {
        return this.windows.map(meta_window => ({meta_window}));
    }

    get_current_time() {
        return this.time;
    }
}
