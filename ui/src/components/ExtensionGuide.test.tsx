import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { click, settle } from '../test/react';

const NOW = Date.UTC(2026, 2, 9, 9, 0, 0);
const CHROMIUM = '/usr/share/quorvel/browser-extension/chromium';
const FIREFOX = '/usr/share/quorvel/browser-extension/firefox';
const MISSING = "This copy of Quorvel was installed without the extension's files.";

type Answer = (args: Record<string, unknown> | undefined) => unknown;

let shell: FakeShell;
let answers: Record<string, Answer>;

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const guide = () => screen.queryByRole('dialog', { name: 'Install the browser extension' });
const button = (name: string) => within(guide()!).getByRole('button', { name }) as HTMLButtonElement;
const tab = (name: RegExp) => within(guide()!).getByRole('tab', { name });
const pill = () => within(guide()!).getByText(/^(Waiting for the extension…|Installed)$/).textContent;

beforeAll(async () => {
  await import('./ExtensionGuide');
}, 30000);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  MotionGlobalConfig.skipAnimations = true;
  shell = installFakeShell();
  answers = {
    get_browser_extension_folders: () => ({ chromium: CHROMIUM, firefox: FIREFOX }),
    get_extension_status: () => 0,
    open_browser_extension_folder: () => null,
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

/** The guide behind a button that opens it, as its callers hold it; fresh modules see this test's shell. */
async function renderGuide() {
  vi.resetModules();
  const [{ ExtensionGuide }, { useToasts }] = await Promise.all([import('./ExtensionGuide'), import('../stores/toasts')]);
  function Host() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Show guide
        </button>
        <ExtensionGuide open={open} onClose={() => setOpen(false)} />
      </>
    );
  }
  const view = render(<Host />);
  await click(screen.getByRole('button', { name: 'Show guide' }));
  return {
    view,
    toasts: () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body })),
  };
}

describe('the steps for each browser', () => {
  it('starts on the Chromium family with its addresses as text and the folder in full', async () => {
    await renderGuide();
    expect(tab(/Chrome, Chromium, Brave, Edge or Vivaldi/).getAttribute('aria-selected')).toBe('true');
    for (const address of ['chrome://extensions', 'brave://extensions', 'edge://extensions', 'vivaldi://extensions']) {
      expect(within(guide()!).getByText(address).tagName).toBe('CODE');
    }
    expect(within(guide()!).getByText('Developer mode')).toBeTruthy();
    expect(within(guide()!).getByText('Load unpacked')).toBeTruthy();
    expect(within(guide()!).getByText(CHROMIUM).tagName).toBe('CODE');
    expect(within(guide()!).queryByText(FIREFOX)).toBeNull();
    // Nothing is opened or installed by looking at the guide.
    expect(shell.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('get_'))).toEqual([]);
  });

  it('shows the Firefox steps and folder on its tab', async () => {
    await renderGuide();
    await click(tab(/^Firefox$/));
    expect(tab(/^Firefox$/).getAttribute('aria-selected')).toBe('true');
    expect(within(guide()!).getByText('about:debugging#/runtime/this-firefox').tagName).toBe('CODE');
    expect(within(guide()!).getByText('Load Temporary Add-on…')).toBeTruthy();
    expect(within(guide()!).getByText(FIREFOX).tagName).toBe('CODE');
    expect(within(guide()!).queryByText(CHROMIUM)).toBeNull();
    expect(within(guide()!).getByText(/Firefox removes a temporary add-on when it closes/)).toBeTruthy();
  });

  it.each([
    ['no Chromium folder', { chromium: null, firefox: FIREFOX }, [MISSING, FIREFOX]],
    ['no Firefox folder', { chromium: CHROMIUM, firefox: null }, [CHROMIUM, MISSING]],
    ['neither folder', { chromium: null, firefox: null }, [MISSING, MISSING]],
    ['an empty path', { chromium: '', firefox: FIREFOX }, [MISSING, FIREFOX]],
    ['no answer at all', null, [MISSING, MISSING]],
  ])('with %s, says so in place of the path row', async (_case, folders, [chromiumShows, firefoxShows]) => {
    answers.get_browser_extension_folders = () => folders;
    await renderGuide();
    for (const [name, shows] of [
      [/Chrome, Chromium/, chromiumShows],
      [/^Firefox$/, firefoxShows],
    ] as const) {
      await click(tab(name));
      expect(within(guide()!).getByText(shows!)).toBeTruthy();
      const hasRow = shows !== MISSING;
      expect(within(guide()!).queryByRole('button', { name: 'Open folder' }) !== null).toBe(hasRow);
      expect(within(guide()!).queryByRole('button', { name: 'Copy path' }) !== null).toBe(hasRow);
    }
  });

  it('tells why there is no folder when the lookup fails', async () => {
    answers.get_browser_extension_folders = () => Promise.reject('cannot read the data folders');
    await renderGuide();
    expect(within(guide()!).getByRole('alert').textContent).toBe('Could not find the folder: cannot read the data folders');
    expect(within(guide()!).queryByRole('button', { name: 'Open folder' })).toBeNull();
  });
});

describe('the folder buttons', () => {
  it.each([
    ['chromium', /Chrome, Chromium/],
    ['firefox', /^Firefox$/],
  ] as const)('"Open folder" asks the backend for the %s folder', async (browser, name) => {
    const { toasts } = await renderGuide();
    await click(tab(name));
    await click(button('Open folder'));
    expect(calls('open_browser_extension_folder')).toEqual([{ browser }]);
    expect(toasts()).toEqual([]);
    expect(button('Open folder').disabled).toBe(false);
  });

  it('shows the backend error text when the folder cannot be opened', async () => {
    const error = "the firefox extension's folder is not installed with this copy of Quorvel";
    answers.open_browser_extension_folder = () => Promise.reject(error);
    const { toasts } = await renderGuide();
    await click(tab(/^Firefox$/));
    await click(button('Open folder'));
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not open the folder', body: error }]);
    expect(guide()).not.toBeNull();
    expect(button('Open folder').disabled).toBe(false);
  });

  it('copies the path shown, and says so when the clipboard refuses', async () => {
    const copied: string[] = [];
    let refuse = false;
    // jsdom has no clipboard.
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (text: string) => {
          if (refuse) throw new DOMException('Document is not focused.', 'NotAllowedError');
          copied.push(text);
        },
      },
    });
    try {
      const { toasts } = await renderGuide();
      await click(button('Copy path'));
      expect(copied).toEqual([CHROMIUM]);
      expect(within(guide()!).getByRole('button', { name: 'Copied' })).toBeTruthy();

      await click(tab(/^Firefox$/));
      refuse = true;
      await click(button('Copy path'));
      expect(copied).toEqual([CHROMIUM]);
      expect(toasts()).toEqual([
        { kind: 'error', title: 'Could not copy the path', body: 'Select it and press Ctrl+C.' },
      ]);
    } finally {
      delete (navigator as { clipboard?: unknown }).clipboard;
    }
  });
});

describe('the status pill', () => {
  it('waits until the heartbeat is fresh, checking every 2 s only while the guide is open', async () => {
    await renderGuide();
    expect(calls('get_extension_status')).toHaveLength(1);
    expect(pill()).toBe('Waiting for the extension…');

    await advance(2000);
    expect(calls('get_extension_status')).toHaveLength(2);
    expect(pill()).toBe('Waiting for the extension…');

    answers.get_extension_status = () => Date.now() - 1000;
    await advance(2000);
    expect(pill()).toBe('Installed');

    // A failed check keeps what the last one found.
    answers.get_extension_status = () => Promise.reject('bridge gone');
    await advance(2000);
    expect(pill()).toBe('Installed');

    await click(button('Done'));
    expect(guide()).toBeNull();
    const whenClosed = calls('get_extension_status').length;
    await advance(10_000);
    expect(calls('get_extension_status')).toHaveLength(whenClosed);
  });

  it('stops checking when unmounted while open', async () => {
    const { view } = await renderGuide();
    view.unmount();
    const whenGone = calls('get_extension_status').length;
    await advance(10_000);
    expect(calls('get_extension_status')).toHaveLength(whenGone);
  });

  it('starts from "Waiting" and reads the folders afresh on each opening', async () => {
    answers.get_extension_status = () => Date.now();
    await renderGuide();
    expect(pill()).toBe('Installed');
    await click(button('Done'));

    // Not answered yet: what the last opening found does not count.
    answers.get_extension_status = () => new Promise(() => {});
    answers.get_browser_extension_folders = () => ({ chromium: null, firefox: null });
    await click(screen.getByRole('button', { name: 'Show guide' }));
    expect(pill()).toBe('Waiting for the extension…');
    expect(within(guide()!).getByText(MISSING)).toBeTruthy();
    expect(calls('get_browser_extension_folders')).toHaveLength(2);
  });
});

describe('closing', () => {
  it.each([
    ['the Done button', () => click(button('Done'))],
    ['the close button', () => click(button('Close'))],
    [
      'Escape',
      async () => {
        await act(async () => {
          fireEvent.keyDown(window, { key: 'Escape' });
        });
        await settle();
      },
    ],
  ])('closes from %s', async (_how, close) => {
    await renderGuide();
    expect(guide()).not.toBeNull();
    await close();
    expect(guide()).toBeNull();
  });
});
