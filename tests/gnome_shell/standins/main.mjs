// The shell's Main module, as far as the extension reads it: the session
// mode, locked while the lock screen is up. A test sets `isLocked` before it
// disables the extension, as the shell's lock screen does.
export const sessionMode = {isLocked: false};
