// Whether anyone may be looking at the window: shown on screen, and whether it also has the
// focus. Reads and endless animations wait while nobody is; one store, so every reader
// agrees and the document is listened to once.

import { useSyncExternalStore } from 'react';

const listeners = new Set<() => void>();
let visible = true;
let focused = true;

function read(): void {
  visible = document.visibilityState !== 'hidden';
  focused = visible && document.hasFocus();
}

function update(): void {
  const was = [visible, focused];
  read();
  if (was[0] === visible && was[1] === focused) return;
  for (const listener of [...listeners]) listener();
}

export function subscribeWindowAttention(listener: () => void): () => void {
  if (listeners.size === 0) {
    read();
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
  }
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    window.removeEventListener('focus', update);
    window.removeEventListener('blur', update);
    document.removeEventListener('visibilitychange', update);
  };
}

// Without a listener nothing keeps the values current: read them afresh.
const snapshot = <T,>(pick: () => T) => (): T => {
  if (listeners.size === 0) read();
  return pick();
};

/** The window is shown and has the focus. */
export const windowAttended = snapshot(() => focused);
/** The window is shown, focused or not. */
export const windowVisible = snapshot(() => visible);

export function useWindowAttended(): boolean {
  return useSyncExternalStore(subscribeWindowAttention, windowAttended, () => true);
}

export function useWindowVisible(): boolean {
  return useSyncExternalStore(subscribeWindowAttention, windowVisible, () => true);
}
