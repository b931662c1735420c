import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ExtensionLink } from '../api';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { click, settle } from '../test/react';
import { extensionSetupOf } from '../test/fixtures';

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
const PILL = /^(Waiting for the extension…|Installed|Unverified link)$/;
const pill = () => within(guide()!).getByText(PILL).textContent;
/** Where the pill stands: in the browser's own panel or in the dialog's foot. */
const pillPlace = () => {
  const found = within(guide()!).getByText(PILL);
  return found.closest('.modal-foot') ? 'foot' : found.closest('.extension-guide__panel') ? 'panel' : 'elsewhere';
};
const panel = () => guide()!.querySelector<HTMLElement>('.extension-guide__panel')!;
const tabs = () => within(guide()!).queryAllByRole('tab').map((t) => t.textContent);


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

describe('the browsers found on this machine', () => {
  const INSTALLED_FIREFOX = 'Installed with Quorvel: restart Firefox once';
  const INSTALLED_CHROMIUM = 'Installed with Quorvel: restart Chromium, it loads by itself';
  const STAY_ON = /leave it on: the browser turns the extension off with it/;
  const TEMPORARY = /Firefox removes a temporary add-on when it closes/;

  it.each([
    ['Firefox with the package', { firefox: { system_install: true } }, 'Firefox', [INSTALLED_FIREFOX], 'panel'],
    ['Chromium with the package', { chromium: { system_install: true } }, 'Chromium', [INSTALLED_CHROMIUM], 'panel'],
    ['Firefox alone', { firefox: {} }, 'Firefox', ['about:debugging#/runtime/this-firefox', FIREFOX, TEMPORARY], 'foot'],
    ['Chromium alone', { chromium: {} }, 'Chromium', ['chrome://extensions', 'in Chromium.', CHROMIUM, STAY_ON], 'foot'],
    ['Chrome', { chrome: {} }, 'Google Chrome', ['chrome://extensions', 'in Google Chrome.', CHROMIUM, STAY_ON], 'foot'],
    ['Brave', { brave: {} }, 'Brave', ['brave://extensions', 'in Brave.', CHROMIUM, STAY_ON], 'foot'],
    ['Edge', { edge: {} }, 'Microsoft Edge', ['edge://extensions', 'in Microsoft Edge.', CHROMIUM, STAY_ON], 'foot'],
    ['Vivaldi', { vivaldi: {} }, 'Vivaldi', ['vivaldi://extensions', 'in Vivaldi.', CHROMIUM, STAY_ON], 'foot'],
  ] as const)('%s: named, with its own way in and the pill in the %s', async (_case, found, name, shows, place) => {
    answers.get_extension_setup = () => extensionSetupOf(found);
    await renderGuide();
    // One browser needs no tabs; its name heads the panel.
    expect(tabs()).toEqual([]);
    expect(within(guide()!).getByRole('region', { name }).textContent).toBe(panel().textContent);
    for (const text of shows) {
      const matches = typeof text === 'string' ? (own: string) => own === text || own.endsWith(text) : text;
      expect(within(panel()).getByText(matches)).toBeTruthy();
    }
    expect(pillPlace()).toBe(place);
    const manual = place === 'foot';
    // Steps only where the browser has to load it; none of the other family's.
    expect(within(panel()).queryByText('Load unpacked') !== null).toBe(manual && name !== 'Firefox');
    expect(within(panel()).queryByText('Load Temporary Add-on…') !== null).toBe(manual && name === 'Firefox');
    expect(within(panel()).queryByText(/^(Brave|Edge|Vivaldi): /)).toBeNull();
  });

  it('gives each browser found its tab in the backend order, skipping those not found', async () => {
    answers.get_extension_setup = () =>
      extensionSetupOf({ firefox: { system_install: true }, chrome: {}, chromium: { system_install: true }, vivaldi: {} });
    await renderGuide();
    expect(tabs()).toEqual(['Firefox', 'Chromium', 'Google Chrome', 'Vivaldi']);
    expect(tab(/^Firefox$/).getAttribute('aria-selected')).toBe('true');
    expect(within(panel()).getByText(INSTALLED_FIREFOX)).toBeTruthy();
    expect(pillPlace()).toBe('panel');

    await click(tab(/^Google Chrome$/));
    expect(within(panel()).getByText('chrome://extensions')).toBeTruthy();
    expect(pillPlace()).toBe('foot');

    await click(tab(/^Chromium$/));
    expect(within(panel()).getByText(INSTALLED_CHROMIUM)).toBeTruthy();
    expect(pillPlace()).toBe('panel');
    // The pill is one, wherever it stands.
    expect(within(guide()!).getAllByText(PILL)).toHaveLength(1);
  });

  it.each([
    ['no browser found', () => extensionSetupOf({})],
    ['no answer outside the shell', () => null],
    ['a failing read', () => Promise.reject('unknown command get_extension_setup')],
    ['an answer of another shape', () => ({ browsers: 'firefox' })],
  ])('with %s, shows the guide for both families', async (_case, answer) => {
    answers.get_extension_setup = answer;
    await renderGuide();
    expect(tabs()).toEqual(['Chrome, Chromium, Brave, Edge or Vivaldi', 'Firefox']);
    for (const address of ['chrome://extensions', 'brave://extensions', 'edge://extensions', 'vivaldi://extensions']) {
      expect(within(panel()).getByText(address)).toBeTruthy();
    }
    expect(within(panel()).getByText(STAY_ON)).toBeTruthy();
    expect(pillPlace()).toBe('foot');
  });

  it('says which browser found has no native host, and only there', async () => {
    answers.get_extension_setup = () => extensionSetupOf({ firefox: { system_install: true }, brave: { native_host: false } });
    await renderGuide();
    const noHost = /has no native host for Quorvel, so the extension cannot verify its link here/;
    expect(within(panel()).queryByText(noHost)).toBeNull();
    await click(tab(/^Brave$/));
    expect(within(panel()).getByText(noHost).textContent).toMatch(/^Brave has no native host/);
  });

  it('keeps the chosen tab while the list is read again, and the last list when a read fails', async () => {
    answers.get_extension_setup = () => extensionSetupOf({ firefox: {}, edge: {} });
    await renderGuide();
    await click(tab(/^Microsoft Edge$/));
    const reads = calls('get_extension_setup').length;

    await advance(2000);
    expect(calls('get_extension_setup')).toHaveLength(reads + 1);
    expect(tab(/^Microsoft Edge$/).getAttribute('aria-selected')).toBe('true');

    answers.get_extension_setup = () => Promise.reject('bridge gone');
    await advance(2000);
    expect(tabs()).toEqual(['Firefox', 'Microsoft Edge']);

    // Edge uninstalled meanwhile: the first browser left is shown.
    answers.get_extension_setup = () => extensionSetupOf({ firefox: {} });
    await advance(2000);
    expect(within(guide()!).getByRole('region', { name: 'Firefox' })).toBeTruthy();

    await click(button('Done'));
    const whenClosed = calls('get_extension_setup').length;
    await advance(10_000);
    expect(calls('get_extension_setup')).toHaveLength(whenClosed);
  });
});

describe('the link', () => {
  const ALLOW = "Firefox: allow Quorvel's add-on to redirect blocked sites.";
  const UNVERIFIED = 'The link is unverified.';
  const MIN = 60_000;
  const notes = () =>
    [...guide()!.querySelectorAll('.extension-link-note strong')].map((strong) => strong.textContent);

  it.each([
    ['nothing yet', {}, 0, [], 'Waiting for the extension…'],
    ['a keyless read 2 min ago', { unverified_at: NOW - 2 * MIN }, 0, [UNVERIFIED], 'Unverified link'],
    ['a keyless read exactly 3 min ago', { unverified_at: NOW - 3 * MIN }, 0, [UNVERIFIED], 'Unverified link'],
    ['a keyless read over 3 min ago', { unverified_at: NOW - 3 * MIN - 1 }, 0, [], 'Waiting for the extension…'],
    ['a keyed request after a keyless read', { unverified_at: NOW - MIN, verified_at: NOW - 5000 }, NOW - 5000, [], 'Installed'],
    // The keyless read is newer, but a keyed one within the window still vouches for the link.
    [
      'a keyless read after a keyed request',
      { verified_at: NOW - 2 * MIN, unverified_at: NOW - 1000 },
      0,
      [],
      'Waiting for the extension…',
    ],
    ['Firefox without host access', { verified_at: NOW - 1000, needs_access: ['firefox'] }, NOW - 1000, [ALLOW], 'Installed'],
    [
      'both families without host access, unverified',
      { unverified_at: NOW - 1000, needs_access: ['chromium', 'firefox'] },
      0,
      [ALLOW, "Chromium browsers: allow Quorvel's extension on all sites.", UNVERIFIED],
      'Unverified link',
    ],
  ] as const)('%s: notes %j, pill "%s"', async (_case, link, heartbeat, shown, pillText) => {
    answers.get_extension_setup = () => extensionSetupOf({ chrome: {} }, link as Partial<ExtensionLink>);
    answers.get_extension_status = () => heartbeat;
    await renderGuide();
    expect(notes()).toEqual(shown);
    expect(pill()).toBe(pillText);
  });

  it('says how to allow Firefox, and drops the note once the extension has access', async () => {
    const firefox = { firefox: { system_install: true } };
    answers.get_extension_setup = () => extensionSetupOf(firefox, { verified_at: NOW, needs_access: ['firefox'] });
    await renderGuide();
    const note = guide()!.querySelector('.extension-link-note')!;
    expect(note.textContent).toContain('Click Allow on the page the add-on opened');
    expect(within(note as HTMLElement).getByText('about:addons').tagName).toBe('CODE');
    expect(note.textContent).toContain('then Quorvel, then Permissions');

    answers.get_extension_setup = () => extensionSetupOf(firefox, { verified_at: NOW + 2000 });
    await advance(2000);
    expect(notes()).toEqual([]);
  });

  it('tells why an unverified link matters: another program on the port, and site time not counted', async () => {
    answers.get_extension_setup = () => extensionSetupOf({}, { unverified_at: NOW - 1000 });
    await renderGuide();
    const text = guide()!.querySelector('.extension-link-note')!.textContent;
    expect(text).toContain('no native host for Quorvel');
    expect(text).toContain('cannot tell this Quorvel from another program on the port');
    expect(text).toContain('site time is not counted');
  });
});
