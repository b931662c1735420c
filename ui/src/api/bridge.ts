// The page side of the desktop shell's bridge. The shell injects `window.__QUORVEL__`
// at document start; in an ordinary browser (tests, `vite dev`) it is absent.

import { logArgumentsAsText } from './format';

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => void;

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unsubscribe>;
  unlisten(event: string, eventId: number): Promise<void>;
  isNotificationPermissionGranted(): Promise<boolean>;
}

declare global {
  interface Window {
    __QUORVEL__?: ShellBridge;
    /** WebKit's script-message handlers: present in the desktop shell's view only. */
    webkit?: { messageHandlers?: unknown };
  }
}

function findBridge(): ShellBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__QUORVEL__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
}

// Decided once: the shell injects its script before any module runs.
const bridge = findBridge();

// WebKit's view writes console arguments to the shell's log as bare text, where an
// object would read "[object Object]".
if (bridge && typeof window.webkit?.messageHandlers === 'object') logArgumentsAsText(console);

export const insideShell: boolean = bridge !== undefined;

/** The injected bridge, or undefined outside the shell. */
export function shellBridge(): ShellBridge | undefined {
  return bridge;
}

/**
 * The one call path to the backend. Inside the shell it hands the shell's promise back
 * unchanged (it rejects with the backend's error text); outside it answers null.
 */
export function invokeCommand<T>(command: string, args?: Record<string, unknown>): Promise<T | null> {
  if (!bridge) {
    console.warn(`[api] ${command}: not running inside the Quorvel shell; returning null`);
    return Promise.resolve(null);
  }
  return bridge.invoke(command, args ?? {}) as Promise<T | null>;
}

/**
 * Subscribes to an app-wide backend event and hands the callback the payload alone.
 * Outside the shell the promise rejects; callers ignore that.
 */
export async function listenEvent<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
  if (!bridge) throw new Error(`[api] cannot listen to ${event}: not running inside the Quorvel shell`);
  return bridge.listen<T>(event, (e) => callback(e.payload));
}
