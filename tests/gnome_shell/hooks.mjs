// Module hooks that give the extension the shell's modules as stand-ins from
// standins/; any other gi:// or resource:// import fails loudly, so the test
// notices an import the stand-ins do not cover.
const standins = {
    'gi://Gio': './standins/gio.mjs',
    'gi://GLib': './standins/glib.mjs',
    'resource:///org/gnome/shell/extensions/extension.js': './standins/extension.mjs',
    'resource:///org/gnome/shell/ui/main.js': './standins/main.mjs',
};

export async function resolve(specifier, context, nextResolve) {
    if (specifier in standins)
        return {url: new URL(standins[specifier], import.meta.url).href, shortCircuit: true};
    if (/^(gi|resource):/.test(specifier))
        throw new Error(`no stand-in for ${specifier}`);
    return nextResolve(specifier, context);
}
