import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UsageTick } from '../api';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { PageActiveContext, STALLED_AFTER_MS, useDay, useRefresh, type RefreshOptions } from './useRefresh';

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

// A read whose answers the test hands out one by one.
function scriptedRead() {
  const answers: ReturnType<typeof deferred<void>>[] = [];
  const run = vi.fn(() => {
    const d = deferred<void>();
    answers.push(d);
    return d.promise;
  });
  return { run, answers };
}

// The hook inside a page layer whose shown state the test switches.
function onPage(run: () => unknown, options: RefreshOptions, shown = true) {
  let isShown = shown;
  const wrapper = ({ children }: { children: ReactNode }) => (
    <PageActiveContext.Provider value={isShown}>{children}</PageActiveContext.Provider>
  );
  const hook = renderHook((props: RefreshOptions) => useRefresh(run, props), { wrapper, initialProps: options });
  return {
    ...hook,
    show: async (next: boolean, props: RefreshOptions = options) => {
      isShown = next;
      await act(async () => {
        hook.rerender(props);
        await flush();
      });
    },
  };
}

const advance = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
};

describe('useRefresh', () => {
  it('reads at once, keeps no timer but the day’s while shown, and reads once when back after its period', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { everyMs: 10000 });
    await act(flush);
    expect(run).toHaveBeenCalledTimes(1);
    answers[0]!.resolve();
    await advance(120000);
    expect(run).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(1);

    await page.show(false);
    expect(vi.getTimerCount()).toBe(0);
    await advance(120000);
    expect(run).toHaveBeenCalledTimes(1);

    // Shown again long after its last read: one read at once, then nothing while shown.
    await page.show(true);
    expect(run).toHaveBeenCalledTimes(2);
    await advance(60000);
    expect(run).toHaveBeenCalledTimes(2);

    page.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('with a poll, reads on its period while shown and not while hidden', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { everyMs: 10000, poll: true });
    await act(flush);
    expect(run).toHaveBeenCalledTimes(1);
    await advance(9999);
    expect(run).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(run).toHaveBeenCalledTimes(2);
    answers.forEach((a) => a.resolve());

    await page.show(false);
    await advance(120000);
    expect(run).toHaveBeenCalledTimes(2);
    await page.show(true);
    expect(run).toHaveBeenCalledTimes(3);
    await advance(10000);
    expect(run).toHaveBeenCalledTimes(4);

    page.unmount();
    await advance(60000);
    expect(run).toHaveBeenCalledTimes(4);
  });

  it('does not read again when shown within its period, nor at mount after a read of its own', async () => {
    const { run } = scriptedRead();
    const page = onPage(run, { everyMs: 10000, startAt: Date.now() });
    await act(flush);
    expect(run).toHaveBeenCalledTimes(0);
    await page.show(false);
    await advance(4000);
    await page.show(true);
    expect(run).toHaveBeenCalledTimes(0);
    // Due now, but nothing reads it while the page stays shown.
    await advance(10000);
    expect(run).toHaveBeenCalledTimes(0);
    await page.show(false);
    await page.show(true);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('makes one read of a burst of ticks, and one more for those that came while it ran', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { tick: 0, startAt: Date.now() });
    await act(flush);
    expect(run).toHaveBeenCalledTimes(0);

    // Three ticks within one task.
    vi.setSystemTime(1_001_000);
    await act(async () => {
      page.rerender({ tick: 1_001_000 });
      page.rerender({ tick: 1_001_001 });
      page.rerender({ tick: 1_001_002 });
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);

    // Two more while that read runs: one read once it has answered.
    vi.setSystemTime(1_002_000);
    await act(async () => {
      page.rerender({ tick: 1_002_000 });
      await flush();
    });
    vi.setSystemTime(1_003_000);
    await act(async () => {
      page.rerender({ tick: 1_003_000 });
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
    await act(async () => {
      answers[0]!.resolve();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(2);
    await act(async () => {
      answers[1]!.resolve();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('keeps ticks of a hidden page for one read when it is shown', async () => {
    const { run } = scriptedRead();
    const page = onPage(run, { tick: 0, startAt: Date.now() });
    await page.show(false);
    vi.setSystemTime(1_005_000);
    await page.show(false, { tick: 1_005_000 });
    await page.show(false, { tick: 1_006_000 });
    expect(run).toHaveBeenCalledTimes(0);
    await page.show(true, { tick: 1_006_000 });
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('does not let a read that never answers hold back the next ones', async () => {
    const { run } = scriptedRead();
    const page = onPage(run, { tick: 0, startAt: Date.now() });
    await act(async () => {
      page.rerender({ tick: 1_000_000 });
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
    vi.setSystemTime(1_000_000 + STALLED_AFTER_MS);
    await act(async () => {
      page.rerender({ tick: 1_000_000 + STALLED_AFTER_MS });
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('reads soon when asked, and once shown when asked while hidden', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { startAt: Date.now() });
    await act(async () => {
      page.result.current();
      page.result.current();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
    answers[0]!.resolve();
    await page.show(false);
    await act(async () => {
      page.result.current();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
    await page.show(true);
    expect(run).toHaveBeenCalledTimes(2);
  });
});

// The window's state as the document reports it; the test moves it and sends the events.
let focused = true;
let visibility: DocumentVisibilityState = 'visible';
beforeEach(() => {
  focused = true;
  visibility = 'visible';
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
});

type WindowState = 'focused' | 'blurred' | 'hidden';
async function windowTo(state: WindowState) {
  await act(async () => {
    focused = state === 'focused';
    visibility = state === 'hidden' ? 'hidden' : 'visible';
    window.dispatchEvent(new Event(focused ? 'focus' : 'blur'));
    document.dispatchEvent(new Event('visibilitychange'));
    await flush();
  });
}

describe('useRefresh while nobody looks at the window', () => {
  it.each<WindowState>(['blurred', 'hidden'])(
    'reads nothing while the window is %s, and once on return if a period passed',
    async (away) => {
      const { run } = scriptedRead();
      onPage(run, { everyMs: 10000 });
      await act(flush);
      expect(run).toHaveBeenCalledTimes(1);

      await windowTo(away);
      await advance(60000);
      expect(run).toHaveBeenCalledTimes(1);
      await windowTo('focused');
      expect(run).toHaveBeenCalledTimes(2);

      // Away for less than a period: nothing to catch up on.
      await windowTo(away);
      await advance(4000);
      await windowTo('focused');
      expect(run).toHaveBeenCalledTimes(2);
      await advance(60000);
      expect(run).toHaveBeenCalledTimes(2);
    },
  );

  it('keeps the ticks and asks that come while away for one read on return', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { tick: 0, startAt: Date.now() });
    await windowTo('blurred');
    for (const at of [1_001_000, 1_003_000, 1_005_000]) {
      vi.setSystemTime(at);
      await act(async () => {
        page.rerender({ tick: at });
        await flush();
      });
    }
    await act(async () => {
      page.result.current();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(0);

    vi.setSystemTime(1_006_000);
    await windowTo('focused');
    expect(run).toHaveBeenCalledTimes(1);
    await act(async () => {
      answers[0]!.resolve();
      await flush();
    });
    await windowTo('blurred');
    await windowTo('focused');
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('still reads a page shown for the first time in a window without the focus, then waits', async () => {
    await windowTo('blurred');
    const { run } = scriptedRead();
    onPage(run, { everyMs: 10000 });
    await act(flush);
    expect(run).toHaveBeenCalledTimes(1);
    await advance(60000);
    expect(run).toHaveBeenCalledTimes(1);
    await windowTo('focused');
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('does not lose a tick that came while a read ran and the window went away meanwhile', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { tick: 0, startAt: Date.now() });
    vi.setSystemTime(1_001_000);
    await act(async () => {
      page.rerender({ tick: 1_001_000 });
      await flush();
    });
    vi.setSystemTime(1_002_000);
    await act(async () => {
      page.rerender({ tick: 1_002_000 });
      await flush();
    });
    await windowTo('hidden');
    await act(async () => {
      answers[0]!.resolve();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
    await windowTo('focused');
    expect(run).toHaveBeenCalledTimes(2);
  });
});

describe('useRefresh with a quiet period', () => {
  it('keeps no timer for it before a tick; a tick waits one period and a burst is one read', async () => {
    const { run, answers } = scriptedRead();
    const page = onPage(run, { everyMs: 10000, tick: 0, startAt: Date.now(), quiet: true });
    await advance(60000);
    expect(run).toHaveBeenCalledTimes(0);
    expect(vi.getTimerCount()).toBe(1);

    // Ticks in separate tasks, none read at once: one read a period after the first.
    for (const step of [1000, 1500, 2000]) {
      await advance(step);
      await act(async () => {
        page.rerender({ tick: Date.now(), everyMs: 10000, quiet: true });
        await flush();
      });
    }
    expect(run).toHaveBeenCalledTimes(0);
    await advance(6499);
    expect(run).toHaveBeenCalledTimes(0);
    await advance(1);
    expect(run).toHaveBeenCalledTimes(1);
    answers[0]!.resolve();
    await advance(60000);
    expect(run).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('reads at once when asked', async () => {
    const { run } = scriptedRead();
    const page = onPage(run, { everyMs: 10000, startAt: Date.now(), quiet: true });
    await act(async () => {
      page.result.current();
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe('a new day', () => {
  const LATE = new Date(2026, 2, 9, 23, 59, 59).getTime();

  it('reads the drivers of today’s figures once while shown, and not the others', async () => {
    vi.setSystemTime(LATE);
    const cases: [string, RefreshOptions][] = [
      ['follows ticks', { tick: 0, startAt: Date.now() }],
      ['quiet', { tick: 0, everyMs: 10000, quiet: true, startAt: Date.now() }],
      ['has a period', { everyMs: 60000, startAt: Date.now() }],
      ['reads on news alone', { startAt: Date.now(), reads: ['list_schedules'] }],
    ];
    const runs = cases.map(([, options]) => {
      const { run } = scriptedRead();
      onPage(run, options);
      return run;
    });
    await act(flush);
    await advance(1000);
    expect(runs.map((run) => run.mock.calls.length)).toEqual([0, 0, 0, 0]);
    await advance(1000);
    expect(runs.map((run) => run.mock.calls.length)).toEqual([1, 1, 1, 0]);
    await advance(24 * 3600 * 1000 - 2000);
    expect(runs.map((run) => run.mock.calls.length)).toEqual([1, 1, 1, 0]);
    await advance(2000);
    expect(runs.map((run) => run.mock.calls.length)).toEqual([2, 2, 2, 0]);
  });

  it('keeps one timer for all the drivers shown, and none once none is', async () => {
    vi.setSystemTime(LATE);
    const pages = [0, 1, 2].map(() => onPage(vi.fn(), { tick: 0, startAt: Date.now() }));
    await act(flush);
    expect(vi.getTimerCount()).toBe(1);
    await pages[0]!.show(false);
    await pages[1]!.show(false);
    expect(vi.getTimerCount()).toBe(1);
    pages[2]!.unmount();
    expect(vi.getTimerCount()).toBe(0);
    await pages[1]!.show(true);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('renders useDay again at midnight while shown, and when shown on a later day', async () => {
    vi.setSystemTime(LATE);
    let renders = 0;
    let shown = true;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <PageActiveContext.Provider value={shown}>{children}</PageActiveContext.Provider>
    );
    const hook = renderHook(
      () => {
        renders += 1;
        return useDay();
      },
      { wrapper },
    );
    const first = hook.result.current;
    const rendered = renders;
    await advance(1000);
    expect(renders).toBe(rendered);
    await advance(1000);
    expect(hook.result.current).not.toBe(first);
    expect(renders).toBe(rendered + 1);

    const second = hook.result.current;
    shown = false;
    hook.rerender();
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(Date.now() + 24 * 3600 * 1000);
    shown = true;
    await act(async () => {
      hook.rerender();
      await flush();
    });
    expect(hook.result.current).not.toBe(second);
    expect(vi.getTimerCount()).toBe(1);
  });
});

const TICK: UsageTick = {
  date: '2026-03-09',
  total_today_seconds: 3600,
  current_app_exe: 'c:\\apps\\slack.exe',
  current_app_name: 'Slack',
  current_app_seconds_today: 600,
  generated_at: 1_773_000_000,
};

describe('useUsageTick out of sight', () => {
  it.each(['page', 'window'] as const)(
    'does not render for ticks while its %s is hidden, and takes up the latest once shown',
    async (hidden) => {
      // Fresh modules, so the API layer finds the fake shell; the context must be their own.
      vi.resetModules();
      const { useUsageTicks } = await import('./useUsageTick');
      const { PageActiveContext } = await import('./useRefresh');
      let isShown = true;
      let renders = 0;
      const wrapper = ({ children }: { children: ReactNode }) => (
        <PageActiveContext.Provider value={isShown}>{children}</PageActiveContext.Provider>
      );
      const { result, rerender } = renderHook(
        () => {
          renders += 1;
          return useUsageTicks();
        },
        { wrapper },
      );
      await act(flush);

      const hide = async (out: boolean) => {
        if (hidden === 'page') {
          isShown = !out;
          act(() => rerender());
        } else {
          await windowTo(out ? 'hidden' : 'focused');
        }
      };
      await hide(true);
      const hiddenRenders = renders;
      vi.setSystemTime(1_001_000);
      act(() => shell.emit('quorvel://usage-tick', TICK));
      const later = { ...TICK, total_today_seconds: 3602 };
      vi.setSystemTime(1_002_000);
      act(() => shell.emit('quorvel://usage-tick', later));
      expect(renders).toBe(hiddenRenders);
      expect(result.current.shown).toEqual({ summary: null, lastEventAt: 0 });
      // Reads that run before the tick is rendered already see it.
      expect(result.current.newest.current).toEqual({ summary: later, lastEventAt: 1_002_000 });

      await hide(false);
      expect(result.current.shown).toEqual({ summary: later, lastEventAt: 1_002_000 });
    },
  );

  it('keeps rendering ticks in a window shown without the focus', async () => {
    vi.resetModules();
    const { useUsageTick } = await import('./useUsageTick');
    const { result } = renderHook(() => useUsageTick());
    await act(flush);
    await windowTo('blurred');
    vi.setSystemTime(1_001_000);
    act(() => shell.emit('quorvel://usage-tick', TICK));
    expect(result.current).toEqual({ summary: TICK, lastEventAt: 1_001_000 });
  });
});
