// Start-up order: the first page alone before the first render, the first-content signal after
// the commit, the rest of the pages only when the browser is idle.

import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush, installFakeShell, removeFakeShell } from '../test/fakeShell';

let container: HTMLElement;
let idle: (() => void)[];
let loads: string[];

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  container = document.createElement('div');
  document.body.append(container);
  idle = [];
  vi.stubGlobal('requestIdleCallback', (cb: () => void) => idle.push(cb));
  loads = [];
  // A returning user unless a test says otherwise: the first screen is Today alone.
  localStorage.setItem('quorvel.onboarding-done', 'true');
});

afterEach(() => {
  localStorage.clear();
  removeFakeShell();
  container.remove();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// The registry with every loader counted; `first` answers as given instead of loading.
async function loadBoot(first?: () => Promise<unknown>) {
  const pages = await import('./pages');
  for (const [id, entry] of Object.entries(pages.PAGES)) {
    const load = entry.load;
    vi.spyOn(entry, 'load').mockImplementation(() => {
      loads.push(id);
      return (id === 'dashboard' && first ? first() : load()) as ReturnType<typeof load>;
    });
  }
  const boot = await import('./boot');
  const { FIRST_CONTENT_EVENT } = await import('../theme/theme');
  const content = vi.fn(() => loads.slice());
  window.addEventListener(FIRST_CONTENT_EVENT, () => content());
  return { pages, boot, content };
}

describe('bootApp', () => {
  it('renders once Today is loaded, signals first content after the commit, and leaves the other pages to idle time', async () => {
    const { pages, boot, content } = await loadBoot();
    const seenAtRender: boolean[] = [];
    function App() {
      seenAtRender.push(pages.loadedPage('dashboard') !== undefined);
      return <p>shell</p>;
    }

    await act(() => boot.bootApp(container, <App />));

    expect(container.textContent).toBe('shell');
    // Every render of the shell, the very first included, already has Today's page.
    expect(seenAtRender.length).toBeGreaterThan(0);
    expect(seenAtRender.every(Boolean)).toBe(true);
    expect(content).toHaveBeenCalledTimes(1);
    expect(content.mock.results[0]?.value).toEqual(['dashboard']);
    expect(loads).toEqual(['dashboard']);

    // The browser goes idle: the next page, and only then.
    expect(idle).toHaveLength(1);
    await act(async () => idle.shift()?.());
    expect(loads).toEqual(['dashboard', 'apps']);
  });

  it('under the splash, asks for idle time only once the splash is gone', async () => {
    const splash = document.createElement('div');
    splash.id = 'boot-splash';
    document.body.append(splash);
    // A later start: the splash need not wait for the backend's theme.
    localStorage.setItem('quorvel.theme', 'dark');
    try {
      const { boot } = await loadBoot();
      const theme = await import('../theme/theme');
      const frame = vi.fn<(cb: FrameRequestCallback) => number>(() => 0);
      vi.stubGlobal('requestAnimationFrame', frame);
      theme.scheduleSplashHide();

      await act(() => boot.bootApp(container, <p>shell</p>));
      expect(frame).toHaveBeenCalledTimes(1);
      expect(idle).toHaveLength(0);

      // The frame that shows Today, then the fade.
      vi.useFakeTimers();
      frame.mock.calls[0]?.[0](0);
      expect(splash.classList.contains('is-hiding')).toBe(true);
      expect(idle).toHaveLength(0);
      vi.advanceTimersByTime(theme.SPLASH_FADE_MS);
      expect(splash.isConnected).toBe(false);
      expect(idle).toHaveLength(1);
      expect(loads).toEqual(['dashboard']);
    } finally {
      splash.remove();
      localStorage.clear();
    }
  });

  it('renders without Today when its module does not arrive in time; the page retries it itself', async () => {
    vi.useFakeTimers();
    const { boot, content } = await loadBoot(() => new Promise(() => {}));
    const booted = boot.bootApp(container, <p>shell</p>);

    await act(async () => vi.advanceTimersByTime(boot.FIRST_PAGE_WAIT_MS - 1));
    expect(container.textContent).toBe('');
    expect(content).not.toHaveBeenCalled();

    await act(async () => {
      vi.advanceTimersByTime(1);
      await booted;
    });
    expect(container.textContent).toBe('shell');
    expect(content).toHaveBeenCalledTimes(1);
  });
});

describe('the first screen under the splash', () => {
  // The backend's onboarding answer, held until the test gives it.
  async function firstRun(answer: { completed: boolean }) {
    const settings = deferred<void>();
    const shell = installFakeShell();
    shell.answer = async (cmd, args) => {
      if (cmd !== 'get_setting') return null;
      await settings.promise;
      if (args?.key === 'onboarding_completed') return String(answer.completed);
      if (args?.key === 'onboarding_step') return answer.completed ? 'done' : 'welcome';
      return null;
    };
    const { boot, content } = await loadBoot();
    const { useOnboarding } = await import('../stores/onboarding');
    const screen = await import('./firstScreen');
    // What AppRoot does once mounted.
    void useOnboarding.getState().hydrate();
    await act(() => boot.bootApp(container, <p>shell</p>));
    return { content, screen, answer: () => act(async () => settings.resolve()), shell };
  }

  it.each([
    ['a document that runs no animations', () => null],
    ['a layer standing opaque at once', () => Object.assign(document.createElement('div'), { getAnimations: () => [] })],
  ])(
    'on a first run, waits for the backend and then for the welcome over Today, at once with %s and no timer left',
    async (_case, root) => {
      localStorage.removeItem('quorvel.onboarding-done');
      const { content, screen, answer } = await firstRun({ completed: false });
      expect(content).not.toHaveBeenCalled();

      await answer();
      await act(flush);
      expect(content).not.toHaveBeenCalled();

      const timers = vi.spyOn(window, 'setTimeout');
      await act(async () => {
        screen.welcomeCommitted(root());
        await flush();
      });
      expect(content).toHaveBeenCalledTimes(1);
      expect(timers.mock.calls.filter((c) => c[1] === screen.WELCOME_ENTRANCE_WAIT_MS)).toEqual([]);
      expect(localStorage.getItem('quorvel.onboarding-done')).toBeNull();
    },
  );

  it.each([
    ['a first run asks for it before the backend has answered', null, 1],
    ['a returning start never asks for it', 'true', 0],
  ])("the welcome's code: %s", async (_case, stored, asked) => {
    if (stored === null) localStorage.removeItem('quorvel.onboarding-done');
    const loaded = vi.fn();
    vi.doMock('../pages/Onboarding', () => {
      loaded();
      return { Onboarding: () => null };
    });
    try {
      const { shell } = await firstRun({ completed: stored !== null });
      await act(flush);
      expect(loaded).toHaveBeenCalledTimes(asked);
      // The onboarding settings are asked for and still unanswered.
      expect(shell.calls.some((c) => c.cmd === 'get_setting' && c.args?.key === 'onboarding_completed')).toBe(true);
    } finally {
      vi.doUnmock('../pages/Onboarding');
    }
  });

  it('with no stored answer but a finished flow, ends once the backend says so, and remembers it', async () => {
    localStorage.removeItem('quorvel.onboarding-done');
    const { content, answer } = await firstRun({ completed: true });
    expect(content).not.toHaveBeenCalled();

    await answer();
    await act(flush);
    expect(content).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('quorvel.onboarding-done')).toBe('true');
  });

  it('waits again after a factory reset, which drops the stored answer with the page\'s other keys', async () => {
    const { onboardingKnownDone } = await import('../stores/onboarding');
    const { forgetStoredPageSettings } = await import('../pages/settings/useFactoryReset');
    expect(onboardingKnownDone()).toBe(true);
    forgetStoredPageSettings();
    expect(onboardingKnownDone()).toBe(false);
  });

  it('on a returning start, shows Today without waiting for the backend', async () => {
    const { content, shell } = await firstRun({ completed: true });
    expect(content).toHaveBeenCalledTimes(1);
    // Asked, but not yet answered.
    expect(shell.calls.some((c) => c.cmd === 'get_setting')).toBe(true);
  });

  it('waits for the welcome\'s entrance to play, but not beyond its bound', async () => {
    localStorage.removeItem('quorvel.onboarding-done');
    const { content, screen, answer } = await firstRun({ completed: false });
    await answer();
    await act(flush);

    const entrance = deferred<Animation>();
    const root = document.createElement('div');
    root.getAnimations = () => [{ finished: entrance.promise } as Animation];
    await act(async () => {
      screen.welcomeCommitted(root);
      await flush();
    });
    expect(content).not.toHaveBeenCalled();
    await act(async () => {
      entrance.resolve({} as Animation);
      await flush();
    });
    expect(content).toHaveBeenCalledTimes(1);
  });

  it('ends the wait on an entrance that never finishes after its bound', async () => {
    localStorage.removeItem('quorvel.onboarding-done');
    const { content, screen, answer } = await firstRun({ completed: false });
    await answer();
    await act(flush);

    vi.useFakeTimers();
    const root = document.createElement('div');
    root.getAnimations = () => [{ finished: new Promise<Animation>(() => {}) } as Animation];
    screen.welcomeCommitted(root);
    await act(async () => {
      vi.advanceTimersByTime(screen.WELCOME_ENTRANCE_WAIT_MS - 1);
      await flush();
    });
    expect(content).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(1);
      await flush();
    });
    expect(content).toHaveBeenCalledTimes(1);
  });
});
