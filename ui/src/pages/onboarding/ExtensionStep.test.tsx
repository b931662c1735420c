import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { PLATFORM } from '../../lib/platformTexts';
import { deferred, removeFakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import { advance, installBackend, NOW, showFlow, type Backend } from '../../test/onboardingFlow';

vi.mock('./import/ImportStep', () => ({ ImportStep: () => <h2>Import</h2> }));

let backend: Backend;
// What the backend reports as the extension's last heartbeat.
let heartbeat: () => unknown;

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const installed = () => screen.queryByText('Installed') !== null;
const statusChecks = () => backend.calls('get_extension_status').length;

beforeAll(async () => {
  await import('../Onboarding');
}, 30000);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  MotionGlobalConfig.skipAnimations = true;
  backend = installBackend();
  heartbeat = () => 0;
  backend.answers.get_extension_status = () => heartbeat();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  MotionGlobalConfig.skipAnimations = false;
});

const showStep = () => showFlow(backend, { onboarding_step: 'extension' });

describe('telling whether the extension is installed', () => {
  it.each([
    { age: '59 s old', at: NOW - 59_000, expected: true },
    { age: 'exactly 60 s old', at: NOW - 60_000, expected: true },
    { age: '61 s old', at: NOW - 61_000, expected: false },
    { age: 'of 0 (never reported)', at: 0, expected: false },
  ])('a heartbeat $age counts as installed: $expected', async ({ at, expected }) => {
    heartbeat = () => at;
    await showStep();

    expect(installed()).toBe(expected);
    expect(screen.queryByRole('button', { name: 'Open Quorvel' }) !== null).toBe(expected);
    expect(screen.queryByRole('button', { name: 'Install extension' }) !== null).toBe(!expected);
  });

  it('shows the step texts and the not-installed actions', async () => {
    await showStep();
    expect(screen.getByRole('heading').textContent).toBe('Install extension');
    for (const text of [
      "Quorvel blocks sites by redirecting Chrome's address bar. The extension does that — and only that.",
      '100% local. We never see your browsing.',
      'The extension only handles site blocking. App blocking, focus mode and time tracking all work without it.',
    ])
      expect(screen.getByText(text)).toBeTruthy();
    for (const name of ['Install extension', 'Recheck', 'Back', 'Continue without the extension'])
      expect(button(name).disabled).toBe(false);
  });

  it('checks every 2 s while shown, keeps the last answer when a check fails, and stops when left', async () => {
    await showStep();
    const onMount = statusChecks();
    expect(onMount).toBeGreaterThan(0);
    expect(installed()).toBe(false);

    heartbeat = () => NOW + 1500;
    await advance(1999);
    expect(statusChecks()).toBe(onMount);
    await advance(1);
    expect(statusChecks()).toBe(onMount + 1);
    expect(installed()).toBe(true);

    heartbeat = () => Promise.reject('bridge gone');
    await advance(2000);
    expect(statusChecks()).toBe(onMount + 2);
    expect(installed()).toBe(true);

    heartbeat = () => 0;
    await advance(2000);
    expect(installed()).toBe(false);

    await click(button('Back'));
    expect(screen.getByRole('heading').textContent).toBe("What's your name?");
    const checksWhenLeft = statusChecks();
    await advance(10_000);
    expect(statusChecks()).toBe(checksWhenLeft);
  });
});

describe('what the link lacks', () => {
  const notes = () => [...document.querySelectorAll('.extension-link-note strong')].map((n) => n.textContent);
  const setup = (link: Record<string, unknown>) => () => ({
    link: { verified_at: 0, unverified_at: 0, needs_access: [], ...link },
    browsers: [],
  });

  it.each([
    [
      'an installed add-on without host access',
      NOW - 1000,
      { verified_at: NOW - 1000, needs_access: ['firefox'] },
      true,
      ["Firefox: allow Quorvel's add-on to redirect blocked sites."],
    ],
    ['a keyless extension, its heartbeat refused', 0, { unverified_at: NOW - 1000 }, false, ['The link is unverified.']],
    ['a verified link with access', NOW - 1000, { verified_at: NOW - 1000 }, true, []],
  ] as const)('%s: installed %s, notes %j', async (_case, at, link, shown, expected) => {
    heartbeat = () => at;
    backend.answers.get_extension_setup = setup(link);
    await showStep();
    expect(installed()).toBe(shown);
    expect(notes()).toEqual(expected);
  });

  it('reads the link with each check, so a granted permission clears the note', async () => {
    heartbeat = () => NOW;
    backend.answers.get_extension_setup = setup({ verified_at: NOW, needs_access: ['firefox'] });
    await showStep();
    expect(notes()).toHaveLength(1);

    backend.answers.get_extension_setup = () => Promise.reject('bridge gone');
    await advance(2000);
    expect(notes()).toHaveLength(1);

    backend.answers.get_extension_setup = setup({ verified_at: NOW + 2000 });
    await advance(2000);
    expect(notes()).toEqual([]);
    expect(backend.calls('get_extension_setup').length).toBe(statusChecks());
  });
});

describe('the install actions', () => {
  it('rechecks: "Checking…" with both actions disabled, then back after 400 ms', async () => {
    await showStep();
    const before = statusChecks();

    await click(button('Recheck'));

    expect(statusChecks()).toBe(before + 1);
    expect(button('Checking…').disabled).toBe(true);
    expect(button('Install extension').disabled).toBe(true);
    await advance(399);
    expect(screen.queryByRole('button', { name: 'Recheck' })).toBeNull();
    await advance(1);
    expect(button('Recheck').disabled).toBe(false);
  });

  it('shows the installed state as soon as a recheck finds a fresh heartbeat', async () => {
    await showStep();
    heartbeat = () => NOW - 5_000;
    await click(button('Recheck'));
    expect(button('Open Quorvel')).toBeTruthy();
  });

  it.runIf(PLATFORM === 'linux')('opens the guide over the flow; Escape closes the guide only', async () => {
    backend.answers.get_browser_extension_folders = () => ({ chromium: '/opt/quorvel/chromium', firefox: null });
    const flow = await showStep();
    await click(button('Install extension'));

    const guide = () => screen.queryByRole('dialog', { name: 'Install the browser extension' });
    expect(guide()?.textContent).toContain('/opt/quorvel/chromium');
    expect(backend.calls('open_url')).toEqual([]);
    expect(flow.toasts()).toEqual([]);

    // The step goes on checking behind the guide, so it is ready when the guide closes.
    heartbeat = () => NOW;
    await advance(2000);
    expect(within(guide()!).getByText('Installed')).toBeTruthy();

    await act(async () => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    await settle();
    expect(guide()).toBeNull();
    expect(screen.getByTestId('onboarding')).toBeTruthy();
    expect(button('Open Quorvel')).toBeTruthy();
  });

  it.runIf(PLATFORM === 'windows')('opens the store page', async () => {
    const flow = await showStep();
    await click(button('Install extension'));
    expect(backend.calls('open_url')).toEqual([{ url: 'https://chromewebstore.google.com/search/Quorvel' }]);
    expect(flow.toasts()).toEqual([]);
    expect(button('Install extension').disabled).toBe(false);
  });

  it.runIf(PLATFORM === 'windows')('tells where to find the extension when the store page cannot be opened', async () => {
    backend.answers.open_url = () => Promise.reject('no browser');
    const flow = await showStep();

    await click(button('Install extension'));

    expect(flow.toasts()).toEqual([
      {
        kind: 'error',
        title: 'Could not open the Chrome Web Store',
        body: 'Open chromewebstore.google.com and search for “Quorvel Blocker”.',
        durationMs: 6000,
      },
    ]);
    expect(button('Install extension').disabled).toBe(false);
  });
});

describe('leaving the flow', () => {
  it.each([
    ['Open Quorvel', NOW - 1_000],
    ['Continue without the extension', 0],
  ])('"%s" completes the flow and shows the Today page', async (name, at) => {
    heartbeat = () => at;
    const flow = await showStep();
    act(() => flow.usePage.getState().setPage('settings'));

    await click(button(name));

    expect(screen.queryByTestId('onboarding')).toBeNull();
    expect(flow.useOnboarding.getState()).toMatchObject({ completed: true, step: 'done' });
    expect(backend.settings.get('onboarding_completed')).toBe('true');
    expect(backend.settings.get('onboarding_step')).toBe('done');
    expect(flow.usePage.getState().page).toBe('dashboard');
  });

  it('reads "Opening…" and stays disabled until the flow is stored as done', async () => {
    backend.answers.get_extension_status = () => NOW;
    const write = deferred<null>();
    backend.writeAnswers.onboarding_completed = () => write.promise;
    vi.resetModules();
    const [{ ExtensionStep }, { usePage }, { useOnboarding }] = await Promise.all([
      import('./ExtensionStep'),
      import('../../stores/page'),
      import('../../stores/onboarding'),
    ]);
    usePage.getState().setPage('settings');
    // Rendered on its own: inside the overlay the step is gone the moment the flow completes.
    render(<ExtensionStep onBack={() => {}} />);
    await settle();

    await click(button('Open Quorvel'));

    expect(button('Opening…').disabled).toBe(true);
    expect(backend.writes('onboarding_completed')).toEqual(['true']);
    expect(usePage.getState().page).toBe('settings');

    write.resolve(null);
    await settle();
    expect(usePage.getState().page).toBe('dashboard');
    expect(useOnboarding.getState().step).toBe('done');
  });
});
