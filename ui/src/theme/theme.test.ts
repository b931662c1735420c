// Theme application, the OS watch, the splash's end, and the boot page's own theme script.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type ThemeModule = typeof import('./theme');

const BOOT_PAGE = readFileSync(resolve(import.meta.dirname, '../../index.html'), 'utf8');

// jsdom has no matchMedia: a scripted OS colour scheme with change notifications.
function stubSystemScheme(initial: 'dark' | 'light') {
  let scheme = initial;
  const listeners = new Set<() => void>();
  vi.stubGlobal('matchMedia', (query: string) => ({
    media: query,
    get matches() {
      return query === `(prefers-color-scheme: ${scheme})`;
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  }));
  return {
    change(next: 'dark' | 'light') {
      scheme = next;
      for (const listener of listeners) listener();
    },
    listenerCount: () => listeners.size,
  };
}

// The shell answers the theme setting with `stored`; window-theme calls succeed.
function shellWithSetting(stored: string | null): FakeShell {
  const shell = installFakeShell();
  shell.answer = (cmd) => (cmd === 'get_setting' ? stored : null);
  return shell;
}

async function loadTheme(): Promise<ThemeModule> {
  vi.resetModules();
  return import('./theme');
}

const classes = () => [...document.documentElement.classList].sort();
const windowThemeCalls = (shell: FakeShell) =>
  shell.calls.filter((c) => c.cmd === 'set_window_theme').map((c) => c.args?.theme);

function mountSplash(): HTMLElement {
  const splash = document.createElement('div');
  splash.id = 'boot-splash';
  document.body.append(splash);
  return splash;
}

beforeEach(() => {
  document.documentElement.className = '';
  document.body.innerHTML = '';
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('initTheme', () => {
  it.each([
    // stored setting, OS scheme, applied class, mirrored to storage, frame theme
    [null, 'light', 'dark', 'dark', 'dark'],
    ['dark', 'light', 'dark', 'dark', 'dark'],
    ['light', 'dark', 'light', 'light', 'light'],
    ['system', 'light', 'light', 'system', null],
    ['system', 'dark', 'dark', 'system', null],
    ['Light', 'light', 'dark', 'dark', 'dark'],
    ['solarized', 'light', 'dark', 'dark', 'dark'],
  ] as const)('setting %j with a %s OS: class %s, storage %j, frame %j', async (stored, os, cls, mirrored, frame) => {
    stubSystemScheme(os);
    const shell = shellWithSetting(stored);
    // The boot page left the opposite class and a stale copy behind.
    document.documentElement.classList.add(cls === 'dark' ? 'light' : 'dark');
    localStorage.setItem('quorvel.theme', 'light-ish');
    const theme = await loadTheme();
    const ready = vi.fn();
    window.addEventListener('quorvel:theme-ready', ready);

    const applied = await theme.initTheme();
    await flush();
    window.removeEventListener('quorvel:theme-ready', ready);

    expect(applied).toBe(mirrored);
    expect(theme.getCurrentTheme()).toBe(mirrored);
    expect(classes()).toEqual([cls]);
    expect(localStorage.getItem('quorvel.theme')).toBe(mirrored);
    expect(shell.calls.find((c) => c.cmd === 'get_setting')?.args).toEqual({ key: 'theme' });
    expect(windowThemeCalls(shell)).toEqual([frame]);
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it('leaves the boot classes alone and announces nothing when the setting cannot be read', async () => {
    stubSystemScheme('dark');
    const shell = installFakeShell();
    shell.answer = (cmd) => {
      if (cmd === 'get_setting') throw new Error('database is locked');
      return null;
    };
    document.documentElement.classList.add('light');
    localStorage.setItem('quorvel.theme', 'light');
    const theme = await loadTheme();
    const ready = vi.fn();
    window.addEventListener('quorvel:theme-ready', ready);

    await expect(theme.initTheme()).resolves.toBeUndefined();
    window.removeEventListener('quorvel:theme-ready', ready);

    expect(classes()).toEqual(['light']);
    expect(localStorage.getItem('quorvel.theme')).toBe('light');
    expect(windowThemeCalls(shell)).toEqual([]);
    expect(ready).not.toHaveBeenCalled();
  });

  it('still themes the page when the frame refuses and storage is unwritable', async () => {
    stubSystemScheme('dark');
    const shell = installFakeShell();
    shell.answer = (cmd) => {
      if (cmd === 'get_setting') return 'light';
      if (cmd === 'set_window_theme') throw new Error('no window');
      return null;
    };
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    const theme = await loadTheme();

    await expect(theme.initTheme()).resolves.toBe('light');
    // A rejected frame call that nobody caught would fail the run here.
    await flush();

    expect(classes()).toEqual(['light']);
  });
});

describe('setTheme', () => {
  it('stores the theme first and applies it only once the write is done', async () => {
    stubSystemScheme('dark');
    const shell = installFakeShell();
    const write = deferred<null>();
    shell.answer = (cmd) => (cmd === 'set_setting' ? write.promise : cmd === 'get_setting' ? 'dark' : null);
    const theme = await loadTheme();
    await theme.initTheme();

    const pending = theme.setTheme('light');
    await flush();
    expect(shell.calls.find((c) => c.cmd === 'set_setting')?.args).toEqual({ key: 'theme', value: 'light' });
    expect(classes()).toEqual(['dark']);

    write.resolve(null);
    await pending;
    expect(classes()).toEqual(['light']);
    expect(localStorage.getItem('quorvel.theme')).toBe('light');
    expect(windowThemeCalls(shell)).toEqual(['dark', 'light']);
    expect(theme.getCurrentTheme()).toBe('light');
  });

  it('hands a failed write to the caller and keeps the old theme', async () => {
    const os = stubSystemScheme('dark');
    const shell = installFakeShell();
    shell.answer = (cmd) => {
      if (cmd === 'get_setting') return 'dark';
      if (cmd === 'set_setting') throw new Error('disk full');
      return null;
    };
    const theme = await loadTheme();
    await theme.initTheme();

    await expect(theme.setTheme('system')).rejects.toThrow('disk full');
    os.change('light');

    expect(classes()).toEqual(['dark']);
    expect(localStorage.getItem('quorvel.theme')).toBe('dark');
    expect(windowThemeCalls(shell)).toEqual(['dark']);
    expect(theme.getCurrentTheme()).toBe('dark');
  });
});

describe('the OS colour-scheme watch', () => {
  it('re-applies "system" on every OS change', async () => {
    const os = stubSystemScheme('dark');
    const shell = shellWithSetting('system');
    const theme = await loadTheme();
    await theme.initTheme();
    expect(classes()).toEqual(['dark']);

    os.change('light');
    expect(classes()).toEqual(['light']);
    os.change('dark');
    expect(classes()).toEqual(['dark']);
    expect(windowThemeCalls(shell)).toEqual([null, null, null]);
    expect(localStorage.getItem('quorvel.theme')).toBe('system');
  });

  it('ignores OS changes under a fixed theme, and follows them after switching to "system"', async () => {
    const os = stubSystemScheme('dark');
    shellWithSetting('dark');
    const theme = await loadTheme();
    await theme.initTheme();

    os.change('light');
    expect(classes()).toEqual(['dark']);

    await theme.setTheme('system');
    expect(classes()).toEqual(['light']);
    os.change('dark');
    expect(classes()).toEqual(['dark']);
  });

  it('is installed once however often the theme is initialised', async () => {
    const os = stubSystemScheme('dark');
    shellWithSetting('system');
    const theme = await loadTheme();
    await theme.initTheme();
    await theme.initTheme();
    expect(os.listenerCount()).toBe(1);
  });
});

describe('the splash', () => {
  const FRAME = 16;
  const FADE = 120;
  const firstContent = () => window.dispatchEvent(new Event('quorvel:first-content'));

  beforeEach(() => {
    // A later start: the boot page has a stored theme to paint.
    localStorage.setItem('quorvel.theme', 'dark');
    vi.useFakeTimers();
    // One frame every 16 ms, as timers, so the frame wait is visible.
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), FRAME));
  });

  it('fades one frame after the first content, then is removed when the short fade is over', async () => {
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    firstContent();
    vi.advanceTimersByTime(FRAME - 1);
    expect(splash.classList.contains('is-hiding')).toBe(false);
    vi.advanceTimersByTime(1);
    expect(splash.classList.contains('is-hiding')).toBe(true);
    vi.advanceTimersByTime(FADE - 1);
    expect(splash.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(splash.isConnected).toBe(false);
  });

  it('does not wait for the backend theme: the setting still pending, the splash goes, and the theme lands later', async () => {
    stubSystemScheme('dark');
    const shell = installFakeShell();
    const setting = deferred<string>();
    shell.answer = (cmd) => (cmd === 'get_setting' ? setting.promise : null);
    // What the boot page put on the root from local storage.
    document.documentElement.classList.add('dark');
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();
    const applied = theme.initTheme();

    firstContent();
    vi.advanceTimersByTime(FRAME + FADE);
    expect(splash.isConnected).toBe(false);
    expect(classes()).toEqual(['dark']);

    setting.resolve('light');
    await applied;
    expect(classes()).toEqual(['light']);
  });

  it('ignores theme-ready: only the first content or the fallback end it', async () => {
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    window.dispatchEvent(new Event('quorvel:theme-ready'));
    vi.advanceTimersByTime(1999);
    expect(splash.classList.contains('is-hiding')).toBe(false);
    vi.advanceTimersByTime(1 + FRAME + FADE);
    expect(splash.isConnected).toBe(false);
  });

  it.each([
    // stored choice at start, the backend's scheme, waits for the backend's theme, then for its colour change
    [null, 'dark', true, 0],
    [null, 'light', true, 200],
    ['sepia', 'light', true, 200],
    ['light', 'light', false, 0],
    ['system', 'dark', false, 0],
  ] as const)('with %j stored and %s from the backend, waits for its theme: %s, and then %i ms', async (stored, backend, waits, change) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('quorvel.theme', stored);
    // The boot page's guess without a stored light theme.
    document.documentElement.classList.add(stored === 'light' ? 'light' : 'dark');
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    firstContent();
    vi.advanceTimersByTime(FRAME);
    expect(splash.classList.contains('is-hiding')).toBe(!waits);

    // The first start's guess is put right, and its colour change done, before the page is uncovered.
    document.documentElement.className = backend;
    window.dispatchEvent(new Event('quorvel:theme-ready'));
    vi.advanceTimersByTime(FRAME + change - 1);
    expect(splash.classList.contains('is-hiding')).toBe(!waits);
    vi.advanceTimersByTime(1);
    expect(splash.classList.contains('is-hiding')).toBe(true);
  });

  it('on a first start, theme-ready before the content still waits for the content', async () => {
    localStorage.clear();
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    window.dispatchEvent(new Event('quorvel:theme-ready'));
    vi.advanceTimersByTime(500);
    expect(splash.classList.contains('is-hiding')).toBe(false);
    firstContent();
    vi.advanceTimersByTime(FRAME + 200);
    expect(splash.classList.contains('is-hiding')).toBe(true);
  });

  it('ends by the fallback when the first content never comes', async () => {
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    vi.advanceTimersByTime(1999);
    expect(splash.classList.contains('is-hiding')).toBe(false);
    vi.advanceTimersByTime(1 + FRAME);
    expect(splash.classList.contains('is-hiding')).toBe(true);
    vi.advanceTimersByTime(FADE);
    expect(document.getElementById('boot-splash')).toBeNull();
  });

  it('ends once the setting turns out unreadable and no content came, by the fallback', async () => {
    stubSystemScheme('dark');
    const shell = installFakeShell();
    shell.answer = () => {
      throw new Error('no database');
    };
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();
    await theme.initTheme();

    vi.advanceTimersByTime(1999);
    expect(splash.classList.contains('is-hiding')).toBe(false);
    vi.advanceTimersByTime(1 + FRAME + FADE);
    expect(splash.isConnected).toBe(false);
  });

  it.each([
    ['the first content', firstContent],
    ['the fallback', () => vi.advanceTimersByTime(2000)],
  ])('acts only once, %s first', async (_first, trigger) => {
    const theme = await loadTheme();
    mountSplash();
    theme.scheduleSplashHide();
    trigger();
    vi.advanceTimersByTime(FRAME + FADE);
    expect(document.getElementById('boot-splash')).toBeNull();

    // Anything later must not touch an element that merely reuses the id.
    const stranger = mountSplash();
    firstContent();
    vi.advanceTimersByTime(5000);
    expect(stranger.classList.contains('is-hiding')).toBe(false);
    expect(stranger.isConnected).toBe(true);
  });

  it('falls back to a zero-delay timer without animation frames', async () => {
    vi.stubGlobal('requestAnimationFrame', undefined);
    const theme = await loadTheme();
    const splash = mountSplash();
    theme.scheduleSplashHide();

    firstContent();
    expect(splash.classList.contains('is-hiding')).toBe(false);
    vi.advanceTimersByTime(0);
    expect(splash.classList.contains('is-hiding')).toBe(true);
  });

  it('hideSplash does nothing without a splash or while one is already fading', async () => {
    const theme = await loadTheme();
    expect(() => theme.hideSplash()).not.toThrow();

    const splash = mountSplash();
    theme.hideSplash(300);
    vi.advanceTimersByTime(200);
    theme.hideSplash(300);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(100);
    expect(splash.isConnected).toBe(false);
  });
});

describe('the boot page', () => {
  const page = new DOMParser().parseFromString(BOOT_PAGE, 'text/html');
  const inlineScript = [...page.querySelectorAll('script')].find((s) => !s.src)?.textContent ?? '';

  it('holds its parts in boot order', () => {
    const head = [...page.head.children].map((el) =>
      el.tagName === 'SCRIPT' ? (el.getAttribute('type') === 'module' ? 'module' : 'inline') : el.tagName.toLowerCase(),
    );
    expect(head).toEqual(['title', 'meta', 'meta', 'inline', 'style', 'module']);
    expect(page.documentElement.lang).toBe('en');
    expect(page.title).toBe('Quorvel');
    expect(page.querySelector('script[type="module"]')?.getAttribute('src')).toBe('/src/main.tsx');

    const body = [...page.body.children].map((el) => el.id);
    expect(body).toEqual(['boot-splash', 'root']);
    expect(page.getElementById('root')?.childNodes).toHaveLength(0);

    const splash = page.getElementById('boot-splash');
    expect(splash?.getAttribute('aria-hidden')).toBe('true');
    expect(splash?.textContent?.trim()).toBe('Quorvel');
    const circles = [...(splash?.querySelectorAll('circle') ?? [])].map((c) => [c.getAttribute('r'), c.getAttribute('class')]);
    expect(circles).toEqual([
      ['27', 'boot-splash__ring'],
      ['19', 'boot-splash__ring'],
      ['9', 'boot-splash__core'],
    ]);
  });

  function runBootScript(): void {
    // Run as the page does: plain global code, no module scope.
    new Function(inlineScript)();
  }

  it.each([
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'dark', 'dark'],
    ['sepia', 'light', 'dark'],
    [null, 'light', 'dark'],
  ] as const)('stored %j with a %s OS paints %s', (stored, os, expected) => {
    stubSystemScheme(os);
    if (stored !== null) localStorage.setItem('quorvel.theme', stored);
    runBootScript();
    expect(classes()).toEqual([expected]);
  });

  it.each([
    ['reading throws', () => vi.spyOn(Storage.prototype, 'getItem')],
    ['storage itself is off limits', () => vi.spyOn(window, 'localStorage', 'get')],
  ] as const)('paints dark when %s', (_case, spyOn) => {
    stubSystemScheme('light');
    localStorage.setItem('quorvel.theme', 'light');
    spyOn().mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    runBootScript();
    expect(classes()).toEqual(['dark']);
  });
});
