// Both Settings editors follow news that their records changed elsewhere: quietly, without
// the loading line, and without touching the draft of an open dialog.

import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { makeProfile, makeRule } from '../../test/fixtures';
import { click, settle } from '../../test/react';

interface EditorCase {
  load: () => Promise<ComponentType>;
  list: string;
  kind: string;
  update: string;
  remove: string;
  loading: string;
  make: (id: number, name: string) => { id: number; name: string };
}

const EDITORS: [string, EditorCase][] = [
  [
    'focus profiles',
    {
      load: async () => (await import('./FocusProfilesEditor')).FocusProfilesEditor,
      list: 'list_focus_profiles',
      kind: 'focus',
      update: 'update_focus_profile',
      remove: 'delete_focus_profile',
      loading: 'Loading profiles…',
      make: (id, name) => makeProfile(id, name),
    },
  ],
  [
    'context rules',
    {
      load: async () => (await import('./ContextRulesEditor')).ContextRulesEditor,
      list: 'list_context_rules',
      kind: 'context_rules',
      update: 'update_context_rule',
      remove: 'delete_context_rule',
      loading: 'Loading rules…',
      make: (id, name) => makeRule(id, name),
    },
  ],
];

let shell: FakeShell;
let answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>;

const reads = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).length;
const rowNames = () =>
  Array.from(document.querySelectorAll('.editor-list__row .editor-list__name')).map((n) => n.textContent);
const dialog = () => screen.getByRole('dialog');
const nameField = () => within(dialog()).getByLabelText('Name') as HTMLInputElement;

async function news(kinds: string[]) {
  await act(async () => {
    shell.emit('quorvel://data-changed', { kinds });
  });
  await settle();
}

async function renderEditor(editor: EditorCase) {
  vi.resetModules();
  const Editor = await editor.load();
  render(<Editor />);
  await settle();
}

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('./FocusProfilesEditor');
  await import('./ContextRulesEditor');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  answers = {};
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe.each(EDITORS)('the %s editor on news of a change', (_name, editor) => {
  const A = editor.make(1, 'Alpha');
  const B = editor.make(2, 'Bravo');

  it('reads again only for its own kind, keeps the rows shown until the answer, then shows it', async () => {
    answers[editor.list] = () => [A, B];
    await renderEditor(editor);
    expect(rowNames()).toEqual(['Alpha', 'Bravo']);

    await news(['usage', 'schedules']);
    expect(reads(editor.list)).toBe(1);

    const answer = deferred<unknown>();
    answers[editor.list] = () => answer.promise;
    await news([editor.kind]);
    expect(reads(editor.list)).toBe(2);
    expect(screen.queryByText(editor.loading)).toBeNull();
    expect(rowNames()).toEqual(['Alpha', 'Bravo']);

    await act(async () => answer.resolve([A, editor.make(2, 'Bravo renamed'), editor.make(3, 'Charlie')]));
    await settle();
    expect(rowNames()).toEqual(['Alpha', 'Bravo renamed', 'Charlie']);

    // A failed read is logged and leaves the rows as they were.
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers[editor.list] = () => Promise.reject('database is locked');
    await news([editor.kind]);
    expect(error).toHaveBeenCalledWith(expect.stringMatching(/ list failed:$/), 'database is locked');
    expect(rowNames()).toEqual(['Alpha', 'Bravo renamed', 'Charlie']);
  });

  it('keeps the draft of an open dialog while the list behind it moves on, and saves the draft', async () => {
    answers[editor.list] = () => [A, B];
    await renderEditor(editor);
    await click(screen.getByRole('button', { name: 'Edit Bravo' }));
    await act(async () => {
      fireEvent.change(nameField(), { target: { value: 'My draft' } });
    });

    answers[editor.list] = () => [A, editor.make(2, 'Bravo elsewhere'), editor.make(3, 'Charlie')];
    await news([editor.kind]);
    expect(rowNames()).toEqual(['Alpha', 'Bravo elsewhere', 'Charlie']);
    expect(nameField().value).toBe('My draft');

    answers[editor.update] = (args) => editor.make(2, String(args?.name));
    await click(within(dialog()).getByRole('button', { name: 'Save changes' }));
    expect(shell.calls.find((c) => c.cmd === editor.update)?.args).toMatchObject({ id: 2, name: 'My draft' });
    expect(rowNames()).toEqual(['Alpha', 'My draft', 'Charlie']);
  });

  it('does not let a read begun before its own change undo that change', async () => {
    answers[editor.list] = () => [A, B];
    await renderEditor(editor);

    const before = deferred<unknown>();
    answers[editor.list] = () => before.promise;
    await news([editor.kind]);
    answers[editor.remove] = () => null;
    await click(screen.getByRole('button', { name: 'Delete Alpha' }));
    expect(rowNames()).toEqual(['Bravo']);

    await act(async () => before.resolve([A, B]));
    await settle();
    expect(rowNames()).toEqual(['Bravo']);
  });
});
