import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { deferred, type FakeShell } from '../../test/fakeShell';
import { settle } from '../../test/react';
import { calls, card, renderSettings, useSettingsPageHooks, type Answer } from '../../test/settingsPage';

let shell: FakeShell;
let answers: Record<string, Answer>;

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

const NO_DISPLAY = 'Screen time is paused: no display was found, so the window in front cannot be read.';
const WAYLAND = 'This Wayland desktop offers no way to see the window in front: only X11 programs are counted.';
const GNOME =
  'Install and enable the Quorvel GNOME Shell extension, then log out and in once. Until then only X11 programs are counted.';

const note = () => screen.queryByRole('status');

async function focusWindow() {
  await act(async () => {
    fireEvent.focus(window);
  });
  await settle();
}

describe('the note that screen time is paused', () => {
  it.each<[string, Answer, string | null]>([
    ['no display', () => ({ status: 'paused', source: null, message: NO_DISPLAY }), NO_DISPLAY],
    [
      'a Wayland desktop without a source',
      () => ({ status: 'partial', source: 'x11', message: WAYLAND }),
      WAYLAND,
    ],
    ['GNOME without the extension', () => ({ status: 'partial', source: 'x11', message: GNOME }), GNOME],
    ['measuring', () => ({ status: 'measuring', source: 'sway', message: null }), null],
    ['a pause without a message', () => ({ status: 'paused', source: null, message: null }), null],
    ['no answer', () => null, null],
    [
      'a failed check',
      () => {
        throw 'backend down';
      },
      null,
    ],
  ])('with %s', async (_case, answer, shown) => {
    answers.get_monitor_status = answer;
    await renderSettings();
    expect(calls(shell, 'get_monitor_status')).toHaveLength(1);
    expect(note()?.textContent ?? null).toBe(shown);
  });

  it('sits above the Privacy card, where the page says what Quorvel measures', async () => {
    answers.get_monitor_status = () => ({ status: 'paused', source: null, message: NO_DISPLAY });
    await renderSettings();
    const privacy = card('Privacy');
    expect(note()!.compareDocumentPosition(privacy) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('checks again when the window gets focus, and a late older answer does not win', async () => {
    answers.get_monitor_status = () => ({ status: 'partial', source: 'x11', message: WAYLAND });
    await renderSettings();
    expect(note()?.textContent).toBe(WAYLAND);

    answers.get_monitor_status = () => ({ status: 'measuring', source: 'gnome_shell', message: null });
    await focusWindow();
    expect(note()).toBeNull();

    // The first of two checks answers after the second.
    const slow = deferred<unknown>();
    answers.get_monitor_status = () => slow.promise;
    await focusWindow();
    answers.get_monitor_status = () => ({ status: 'paused', source: null, message: NO_DISPLAY });
    await focusWindow();
    expect(note()?.textContent).toBe(NO_DISPLAY);
    await act(async () => {
      slow.resolve({ status: 'measuring', message: null });
    });
    await settle();
    expect(note()?.textContent).toBe(NO_DISPLAY);
    expect(calls(shell, 'get_monitor_status')).toHaveLength(4);
  });

  it('stops checking once the page is gone', async () => {
    const { view } = await renderSettings();
    view.unmount();
    await focusWindow();
    expect(calls(shell, 'get_monitor_status')).toHaveLength(1);
  });
});
