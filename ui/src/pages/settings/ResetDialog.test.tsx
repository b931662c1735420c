import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { deferred, type FakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import {
  advance,
  calls,
  press,
  renderSettings,
  typeInto,
  useSettingsPageHooks,
  type Answer,
} from '../../test/settingsPage';

let shell: FakeShell;
let answers: Record<string, Answer>;
let reload: ReturnType<typeof vi.fn<() => void>>;

const dialog = () => screen.queryByRole('dialog');
const inDialog = () => within(dialog() as HTMLElement);
const field = () => inDialog().getByLabelText('Type RESET to confirm') as HTMLInputElement;
const goButton = () =>
  inDialog().getByRole('button', { name: /^(Reset everything|Resetting…|Done)$/ }) as HTMLButtonElement;
const cancelButton = () => inDialog().getByRole('button', { name: 'Cancel' }) as HTMLButtonElement;
const title = () => inDialog().getByRole('heading').textContent;

async function openDialog() {
  const page = await renderSettings();
  // A stand-in per test: a flow left running by an earlier test cannot count here.
  reload = vi.fn<() => void>();
  page.reload.replacePageReload(reload);
  await click(screen.getByRole('button', { name: 'Delete everything' }));
  return page;
}

async function clickOutside() {
  await act(async () => {
    fireEvent.mouseDown(dialog()?.parentElement as HTMLElement);
  });
  await settle();
}

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

describe('the dialog', () => {
  it('opens with the field focused, and keeps Tab inside', async () => {
    await openDialog();
    expect(title()).toBe('Reset all data?');
    expect(
      inDialog().getByText('This permanently deletes everything on this device. There’s no undo.'),
    ).toBeTruthy();
    expect(document.activeElement).toBe(field());
    expect(field().placeholder).toBe('RESET');
    expect(field().getAttribute('autocomplete')).toBe('off');
    expect(field().getAttribute('spellcheck')).toBe('false');

    cancelButton().focus();
    await act(async () => {
      fireEvent.keyDown(document.activeElement as Element, { key: 'Tab' });
    });
    expect(document.activeElement).toBe(field());
  });

  it.each([
    ['', false],
    ['reset', false],
    ['RESET ', false],
    ['Reset', false],
    ['RESET', true],
  ])('with %j typed the reset is %s', async (text, enabled) => {
    answers.factory_reset = () => deferred<null>().promise;
    await openDialog();
    await typeInto(field(), text);
    expect(goButton().disabled).toBe(!enabled);
    expect(field().classList.contains('reset-dialog__field--ok')).toBe(enabled);

    await press(field(), 'Enter');
    expect(calls(shell, 'factory_reset')).toHaveLength(enabled ? 1 : 0);
  });

  it.each([
    ['Cancel', () => click(cancelButton())],
    ['a click outside', clickOutside],
    ['Escape', () => press(field(), 'Escape')],
  ])('%s closes it and forgets the text', async (_case, close) => {
    await openDialog();
    await typeInto(field(), 'RES');
    await close();
    expect(dialog()).toBeNull();

    await click(screen.getByRole('button', { name: 'Delete everything' }));
    expect(field().value).toBe('');
  });

  it('stays open while the reset runs', async () => {
    answers.factory_reset = () => deferred<null>().promise;
    await openDialog();
    await typeInto(field(), 'RESET');
    await click(goButton());
    expect(goButton().textContent).toBe('Resetting…');
    expect(cancelButton().disabled).toBe(true);

    await clickOutside();
    await press(field(), 'Escape');
    expect(dialog()).not.toBeNull();
    await press(field(), 'Enter');
    expect(calls(shell, 'factory_reset')).toHaveLength(1);
  });
});

describe('the reset', () => {
  it.each([
    // backend answers after, "Done" at, reload at (ms after the click)
    [0, 800, 1400],
    [100, 800, 1400],
    [1000, 1000, 1600],
  ])('answered after %i ms: "Done" at %i ms, reload at %i ms', async (backendMs, doneAt, reloadAt) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    answers.factory_reset = () => new Promise((resolve) => setTimeout(() => resolve(null), backendMs));
    const page = await openDialog();
    await typeInto(field(), 'RESET');
    await click(goButton());
    expect(calls(shell, 'factory_reset')).toHaveLength(1);

    await advance(doneAt - 1);
    expect(goButton().textContent).toBe('Resetting…');
    expect(title()).toBe('Reset all data?');

    await advance(1);
    expect(goButton().textContent).toBe('Done');
    expect(goButton().disabled).toBe(true);
    expect(cancelButton().disabled).toBe(true);
    expect(title()).toBe('All data wiped');
    expect(inDialog().getByText('Quorvel is back to a clean slate. Reloading the app…')).toBeTruthy();
    expect(inDialog().queryByLabelText('Type RESET to confirm')).toBeNull();
    await clickOutside();
    expect(dialog()).not.toBeNull();

    await advance(reloadAt - doneAt - 1);
    expect(reload).not.toHaveBeenCalled();
    expect(dialog()).not.toBeNull();

    await advance(1);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
    expect(page.toasts()).toEqual([
      { kind: 'success', title: 'All data reset', body: 'Quorvel is back to a clean slate.' },
    ]);
  });

  it.each([
    ['done', () => null, null],
    ['failed', () => Promise.reject('database is locked'), '45'],
  ])('when %s, leaves the stored focus length and the page keys as that says', async (_case, answer, left) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    localStorage.setItem('quorvel.defaultFocusMinutes', '45');
    localStorage.setItem('quorvel:sidebar-collapsed', 'true');
    localStorage.setItem('elsewhere', 'kept');
    answers.factory_reset = answer;
    await openDialog();
    await typeInto(field(), 'RESET');
    await click(goButton());
    await advance(1400);

    expect(localStorage.getItem('quorvel.defaultFocusMinutes')).toBe(left);
    expect(localStorage.getItem('quorvel:sidebar-collapsed')).toBe(left === null ? null : 'true');
    expect(localStorage.getItem('elsewhere')).toBe('kept');
    localStorage.clear();
  });

  it('keeps the dialog and the text when the reset fails, ready to try again', async () => {
    answers.factory_reset = () => {
      throw 'database is locked';
    };
    const page = await openDialog();
    await typeInto(field(), 'RESET');
    await click(goButton());

    expect(page.rawToasts().map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs }))).toEqual([
      { kind: 'error', title: 'Reset failed', body: 'database is locked', durationMs: 6000 },
    ]);
    expect(title()).toBe('Reset all data?');
    expect(field().value).toBe('RESET');
    expect(goButton().textContent).toBe('Reset everything');
    expect(goButton().disabled).toBe(false);
    expect(cancelButton().disabled).toBe(false);
    expect(reload).not.toHaveBeenCalled();

    answers.factory_reset = () => deferred<null>().promise;
    await press(field(), 'Enter');
    expect(calls(shell, 'factory_reset')).toHaveLength(2);
  });
});
