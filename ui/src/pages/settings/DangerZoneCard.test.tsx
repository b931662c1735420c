import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { PLATFORM } from '../../lib/platformTexts';
import type { FakeShell } from '../../test/fakeShell';
import { click } from '../../test/react';
import { calls, renderSettings, useSettingsPageHooks, type Answer } from '../../test/settingsPage';

let shell: FakeShell;
let answers: Record<string, Answer>;

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

describe('Run setup', () => {
  it('sends the first-run flow back to its start and says so', async () => {
    const page = await renderSettings();
    const { useOnboarding } = await import('../../stores/onboarding');
    useOnboarding.setState({ completed: true, step: 'done', name: 'Ada' });

    await click(screen.getByRole('button', { name: 'Run setup' }));
    expect(calls(shell, 'set_setting')).toEqual([
      { key: 'onboarding_step', value: 'welcome' },
      { key: 'onboarding_completed', value: 'false' },
    ]);
    expect(useOnboarding.getState()).toMatchObject({ completed: false, step: 'welcome' });
    expect(page.toasts()).toEqual([
      { kind: 'success', title: 'Onboarding reset', body: 'The welcome flow will appear in a moment.' },
    ]);
  });

  it('reports a reset that could not be stored, without the success toast', async () => {
    answers.set_setting = () => {
      throw 'settings table locked';
    };
    const page = await renderSettings();
    const { useOnboarding } = await import('../../stores/onboarding');
    useOnboarding.setState({ completed: true, step: 'done' });

    await click(screen.getByRole('button', { name: 'Run setup' }));
    expect(useOnboarding.getState()).toMatchObject({ completed: true, step: 'done' });
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not run the setup again', body: 'settings table locked' },
    ]);
  });
});

describe.runIf(PLATFORM === 'linux')('extension Install on Linux', () => {
  it('opens the guide to the installed extension instead of the store', async () => {
    answers.get_browser_extension_folders = () => ({ chromium: '/opt/quorvel/chromium', firefox: null });
    const page = await renderSettings();
    await click(screen.getByRole('button', { name: 'Install' }));
    const guide = screen.getByRole('dialog', { name: 'Install the browser extension' });
    expect(guide.textContent).toContain('/opt/quorvel/chromium');
    expect(calls(shell, 'open_url')).toEqual([]);
    expect(page.toasts()).toEqual([]);
  });
});

describe.runIf(PLATFORM === 'windows')('extension Install on Windows', () => {
  it('opens the extension store page', async () => {
    const page = await renderSettings();
    await click(screen.getByRole('button', { name: 'Install' }));
    expect(calls(shell, 'open_url')).toEqual([{ url: 'https://chromewebstore.google.com/search/Quorvel' }]);
    expect(page.toasts()).toEqual([]);
  });

  it('reports a page that could not be opened', async () => {
    answers.open_url = () => {
      throw 'no browser found';
    };
    const page = await renderSettings();
    await click(screen.getByRole('button', { name: 'Install' }));
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not open the extension page', body: 'no browser found' },
    ]);
  });
});
