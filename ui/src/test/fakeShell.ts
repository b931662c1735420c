// A scripted stand-in for the script the desktop shell injects, for tests in jsdom:
// it records every call and answers through `answer`.

import type { ShellBridge, ShellEvent, Unsubscribe } from '../api/bridge';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export interface FakeShell extends ShellBridge {
  calls: RecordedCall[];
  /** Answers every invoke; replace it to script answers or failures. */
  answer: (cmd: string, args: Record<string, unknown> | undefined) => unknown;
  /**
   * Delivers an event to the page's listeners the way the shell does. A data-changed
   * payload without a `seq` gets the next number, as the backend numbers its news.
   */
  emit: (event: string, payload: unknown) => void;
  listeners: Map<number, { event: string; handler: (e: ShellEvent<unknown>) => void }>;
}

export function installFakeShell(): FakeShell {
  let nextId = 1;
  let lastSeq = 0;
  const shell: FakeShell = {
    calls: [],
    answer: () => null,
    listeners: new Map(),
    async invoke(cmd, args) {
      shell.calls.push({ cmd, args });
      return shell.answer(cmd, args);
    },
    async listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unsubscribe> {
      const id = nextId++;
      shell.listeners.set(id, { event, handler: handler as (e: ShellEvent<unknown>) => void });
      return () => {
        shell.listeners.delete(id);
      };
    },
    async unlisten(_event, eventId) {
      shell.listeners.delete(eventId);
    },
    async isNotificationPermissionGranted() {
      return Boolean(await shell.invoke('plugin:notification|is_permission_granted'));
    },
    emit(event, payload) {
      if (event === 'quorvel://data-changed' && payload !== null && typeof payload === 'object') {
        const news = payload as { seq?: unknown };
        if (typeof news.seq === 'number') lastSeq = news.seq;
        else payload = { ...payload, seq: ++lastSeq };
      }
      for (const [id, l] of shell.listeners) if (l.event === event) l.handler({ event, id, payload });
    },
  };
  Object.defineProperty(window, '__QUORVEL__', { value: shell, configurable: true, enumerable: false });
  return shell;
}

export function removeFakeShell(): void {
  delete (window as { __QUORVEL__?: unknown }).__QUORVEL__;
}

/** A promise with its resolve and reject at hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}
