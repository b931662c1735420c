// GLib.Variant checking its value against its type string, as GLib would
// refuse to pack a mismatch: enough types for a D-Bus interface's arguments.

// Returns the end of the single complete type starting at `at`.
function typeEnd(sig, at) {
    const c = sig[at];
    if (c === 'a')
        return typeEnd(sig, at + 1);
    if (c === '(') {
        let i = at + 1;
        while (sig[i] !== ')') {
            if (i >= sig.length)
                throw new TypeError(`unterminated tuple in "${sig}"`);
            i = typeEnd(sig, i);
        }
        return i + 1;
    }
    if ('usbi'.includes(c))
        return at + 1;
    throw new TypeError(`type "${c}" in "${sig}" is not covered by the stand-in`);
}

// The complete types inside a tuple's type string.
export function tupleMembers(sig) {
    const members = [];
    for (let i = 1; i < sig.length - 1;) {
        const end = typeEnd(sig, i);
        members.push(sig.slice(i, end));
        i = end;
    }
    return members;
}

function check(sig, value) {
    const fail = () => {
        throw new TypeError(`${JSON.stringify(value)} is not a "${sig}"`);
    };
    switch (sig[0]) {
    case 'u':
        if (!Number.isInteger(value) || value < 0 || value > 0xffffffff)
            fail();
        return;
    case 'i':
        if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff)
            fail();
        return;
    case 's':
        if (typeof value !== 'string')
            fail();
        return;
    case 'b':
        if (typeof value !== 'boolean')
            fail();
        return;
    case 'a':
        if (!Array.isArray(value))
            fail();
        value.forEach(v => check(sig.slice(1), v));
        return;
    case '(': {
        const members = tupleMembers(sig);
        if (!Array.isArray(value) || value.length !== members.length)
            fail();
        members.forEach((m, i) => check(m, value[i]));
        return;
    }
    }
    fail();
}

export class Variant {
    constructor(sig, value) {
        if (typeEnd(sig, 0) !== sig.length)
            throw new TypeError(`"${sig}" is not one complete type`);
        check(sig, value);
        this._sig = sig;
        this._value = structuredClone(value);
    }

    get_type_string() {
        return this._sig;
    }

    deepUnpack() {
        return structuredClone(this._value);
    }
}

export default {Variant};
