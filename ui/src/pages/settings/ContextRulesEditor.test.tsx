import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContextRule, FiredRule } from '../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { fired, makeApp, makeRule, makeSchedule } from '../../test/fixtures';
import { click, settle } from '../../test/react';
import { PLATFORM, platformTexts } from '../../lib/platformTexts';

const NOW = Date.parse('2026-03-09T12:00:00Z');

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;

const CODING = makeRule(1, 'Coding', { last_applied_at: '2026-03-09T11:30:00+00:00' });
const MEETINGS = makeRule(2, 'Meetings', {
  is_active: false,
  condition: { type: 'schedule_active', schedule_id: 8 },
  action: { type: 'pause_all_blocks', pause_duration_minutes: 30 },
});
const BUNDLE_FIELD = platformTexts.appInFocusLabel;
const APPS = [makeApp(4, 'c:\\games\\steam.exe', { display_name: 'Steam' }), makeApp(5, 'discord.exe', { display_name: 'Discord' })];
const SCHEDULES = [makeSchedule(8, 'Work hours'), makeSchedule(9, 'Evenings')];

async function renderEditor() {
  vi.resetModules();
  const { ContextRulesEditor } = await import('./ContextRulesEditor');
  const { useToasts } = await import('../../stores/toasts');
  render(<ContextRulesEditor />);
  await settle();
  return {
    toasts: () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body })),
  };
}

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const dialog = () => screen.queryByRole('dialog');
const inDialog = () => within(dialog() as HTMLElement);
const field = (label: string) => inDialog().getByLabelText(label) as HTMLInputElement & HTMLSelectElement;
const rowNames = () =>
  Array.from(document.querySelectorAll('.editor-list__row .editor-list__name')).map((n) => n.textContent);
const row = (name: string) => screen.getByRole('button', { name: `Edit ${name}` }).closest('li') as HTMLElement;
const options = (label: string) => Array.from(field(label).options).map((o) => o.textContent);

async function change(label: string, value: string) {
  await act(async () => {
    fireEvent.change(field(label), { target: { value } });
  });
  await settle();
}

async function submit() {
  await click(inDialog().getByRole('button', { name: /^(Create rule|Save changes)$/ }));
}

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('./ContextRulesEditor');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  answers = {
    list_context_rules: () => [CODING, MEETINGS],
    list_apps: () => APPS,
    list_schedules: () => SCHEDULES,
    insert_context_rule: (args) => makeRule(20, String(args?.name), args as Partial<ContextRule>),
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('ContextRulesEditor list', () => {
  it('shows each rule as "When … → do …", marks paused rules and tells when a rule last fired', async () => {
    await renderEditor();
    expect(rowNames()).toEqual(['Coding', 'Meetings']);
    expect(row('Coding').querySelector('.editor-list__line')?.textContent).toBe(
      'When code.exe is in focus → do block reddit.com',
    );
    expect(row('Coding').textContent).toContain('Last fired 30m ago');
    expect(row('Coding').textContent).not.toContain('Paused');
    expect(row('Meetings').querySelector('.editor-list__line')?.textContent).toBe(
      'When schedule #8 is active → do pause all blocks for 30 min',
    );
    expect(row('Meetings').textContent).toContain('Paused');
    expect(row('Meetings').textContent).not.toContain('Last fired');
  });

  it('logs a failed read and shows the empty box', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers.list_context_rules = () => Promise.reject('no such table: context_rules');
    await renderEditor();
    expect(error).toHaveBeenCalledWith('[rules] list failed:', 'no such table: context_rules');
    expect(screen.getByText('No rules yet. Create one to enable context-aware blocking.')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Create your first rule' }));
    expect(screen.getByRole('dialog', { name: 'New context rule' })).toBeTruthy();
  });
});

describe('ContextRuleDialog forms', () => {
  // Linux has no bundle ids or .exe files: a rule names the program's file, as the backend
  // takes it from the program in front.
  it.runIf(PLATFORM === 'linux')("asks for the program's file name", async () => {
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    const program = field('Program file name (e.g. code, or org.gnome.Terminal for a Flatpak)');
    expect(program.placeholder).toBe('code');
    await change('Name', 'R');
    await submit();
    expect(toasts()).toEqual([{ kind: 'error', title: 'Enter the program file name (e.g. "code").', body: undefined }]);
    expect(dialog()?.textContent).not.toMatch(/bundle id|\.exe/i);
  });

  type Step = () => Promise<void>;
  it.each<[string, Step, object, object]>([
    [
      'an app in focus (trimmed, lower-cased) blocking a picked app',
      async () => {
        await change(BUNDLE_FIELD, '  Code.EXE ');
        await change('App', '4');
      },
      { type: 'app_in_focus', bundle_id: 'code.exe' },
      { type: 'add_app_block', app_id: 4 },
    ],
    [
      "a Flatpak app's id, as its launcher is named",
      async () => {
        await change(BUNDLE_FIELD, 'org.gnome.Terminal');
        await change('App', '4');
      },
      { type: 'app_in_focus', bundle_id: 'org.gnome.terminal' },
      { type: 'add_app_block', app_id: 4 },
    ],
    [
      'a picked schedule unblocking a picked app',
      async () => {
        await change('Condition', 'schedule_active');
        await change('Schedule', '9');
        await change('Action', 'remove_app_block');
        await change('App', '5');
      },
      { type: 'schedule_active', schedule_id: 9 },
      { type: 'remove_app_block', app_id: 5 },
    ],
    [
      'focus mode blocking a site (lower-cased)',
      async () => {
        await change('Condition', 'focus_mode_active');
        await change('Action', 'add_site_block');
        await change('Domain', ' News.Example.COM ');
      },
      { type: 'focus_mode_active' },
      { type: 'add_site_block', domain: 'news.example.com' },
    ],
    [
      'an app in focus unblocking a site',
      async () => {
        await change(BUNDLE_FIELD, 'zoom.exe');
        await change('Action', 'remove_site_block');
        await change('Domain', 'meet.example.com');
      },
      { type: 'app_in_focus', bundle_id: 'zoom.exe' },
      { type: 'remove_site_block', domain: 'meet.example.com' },
    ],
    [
      'focus mode pausing every block',
      async () => {
        await change('Condition', 'focus_mode_active');
        await change('Action', 'pause_all_blocks');
        await change('Pause duration (minutes)', '45');
      },
      { type: 'focus_mode_active' },
      { type: 'pause_all_blocks', pause_duration_minutes: 45 },
    ],
    [
      'focus mode resuming every block',
      async () => {
        await change('Condition', 'focus_mode_active');
        await change('Action', 'resume_all_blocks');
      },
      { type: 'focus_mode_active' },
      { type: 'resume_all_blocks' },
    ],
  ])('%s', async (_label, fill, condition, action) => {
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    expect(document.activeElement).toBe(field('Name'));
    await change('Name', '  My rule ');
    await fill();
    await submit();
    expect(calls('insert_context_rule')).toEqual([{ name: 'My rule', isActive: true, condition, action }]);
    expect(rowNames()).toEqual(['Coding', 'Meetings', 'My rule']);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Created "My rule"', body: undefined }]);
    await waitFor(() => expect(dialog()).toBeNull());
  });

  it('offers the conditions and actions in order, and a pause of 15 minutes by default', async () => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    expect(options('Condition')).toEqual(['App is in focus', 'A schedule is active', 'Focus mode is on']);
    expect(options('Action')).toEqual([
      'Block an app',
      'Unblock an app',
      'Block a site',
      'Unblock a site',
      'Pause all blocks (DND)',
      'Resume all blocks',
    ]);
    await change('Action', 'pause_all_blocks');
    expect(field('Pause duration (minutes)').value).toBe('15');
  });

  it('sends an edit with the rule’s id, starting from its values, and may pause the rule', async () => {
    answers.update_context_rule = (args) => ({ ...CODING, name: String(args?.name), is_active: false, action: args?.action });
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'Edit Coding' }));
    expect(screen.getByRole('dialog', { name: 'Edit context rule' })).toBeTruthy();
    expect(field(BUNDLE_FIELD).value).toBe('code.exe');
    expect(field('Domain').value).toBe('reddit.com');
    const active = inDialog().getByRole('checkbox', { name: 'Rule is active' });
    expect(active.getAttribute('aria-checked')).toBe('true');
    await click(active);
    expect(active.getAttribute('aria-checked')).toBe('false');
    await change('Action', 'pause_all_blocks');
    expect(field('Pause duration (minutes)').value).toBe('15');
    await submit();
    expect(calls('update_context_rule')).toEqual([
      {
        id: 1,
        name: 'Coding',
        isActive: false,
        condition: { type: 'app_in_focus', bundle_id: 'code.exe' },
        action: { type: 'pause_all_blocks', pause_duration_minutes: 15 },
      },
    ]);
    expect(rowNames()).toEqual(['Coding', 'Meetings']);
    expect(row('Coding').textContent).toContain('Paused');
    expect(toasts()).toEqual([{ kind: 'success', title: 'Updated "Coding"', body: undefined }]);
  });

  it.each<[string, Array<[string, string]>, string]>([
    ['no name', [], 'Give your rule a name.'],
    ['a blank bundle id', [['Name', 'R']], platformTexts.appInFocusMissing],
    ['no schedule', [['Name', 'R'], ['Condition', 'schedule_active']], 'Pick a schedule.'],
    ['no app', [['Name', 'R'], [BUNDLE_FIELD, 'a.exe']], 'Pick an app.'],
    ['a blank domain', [['Name', 'R'], [BUNDLE_FIELD, 'a.exe'], ['Action', 'add_site_block']], 'Enter a domain.'],
    [
      'a pause of 0',
      [['Name', 'R'], [BUNDLE_FIELD, 'a.exe'], ['Action', 'pause_all_blocks'], ['Pause duration (minutes)', '0']],
      'Pause duration must be 1..240 minutes.',
    ],
  ])('refuses %s with its text and stays open', async (_label, steps, message) => {
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    for (const [label, value] of steps) await change(label, value);
    await submit();
    expect(toasts()).toEqual([{ kind: 'error', title: message, body: undefined }]);
    expect(calls('insert_context_rule')).toHaveLength(0);
    expect(dialog()).not.toBeNull();
  });

  it('saves on Enter in a field', async () => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    await change('Name', 'Quick');
    await change('Condition', 'focus_mode_active');
    await change('Action', 'resume_all_blocks');
    await act(async () => {
      fireEvent.keyDown(field('Name'), { key: 'Enter' });
    });
    await settle();
    expect(calls('insert_context_rule')).toHaveLength(1);
  });

  it('a failed save shows the backend’s message as the toast title and keeps the dialog open', async () => {
    answers.insert_context_rule = () => Promise.reject('invalid condition');
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    await change('Name', 'Bad');
    await change('Condition', 'focus_mode_active');
    await change('Action', 'resume_all_blocks');
    await submit();
    expect(toasts()).toEqual([{ kind: 'error', title: 'invalid condition', body: undefined }]);
    expect(dialog()).not.toBeNull();
    expect(rowNames()).toEqual(['Coding', 'Meetings']);
  });
});

describe('ContextRuleDialog pickers', () => {
  it('reads the apps only while an app action is chosen, and the schedules only for a schedule condition', async () => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    expect(calls('list_apps')).toHaveLength(1);
    expect(calls('list_schedules')).toHaveLength(0);
    expect(options('App')).toEqual(['— Pick an app —', 'Steam', 'Discord']);
    await change('Action', 'add_site_block');
    expect(inDialog().queryByLabelText('App')).toBeNull();
    await change('Condition', 'schedule_active');
    expect(calls('list_schedules')).toHaveLength(1);
    expect(options('Schedule')).toEqual(['— Pick a schedule —', 'Work hours', 'Evenings']);
    expect(calls('list_apps')).toHaveLength(1);
  });

  it.each([
    ['list_apps', '[rule-modal] listApps:', 'App', '— Pick an app —', []],
    ['list_schedules', '[rule-modal] listSchedules:', 'Schedule', '— Pick a schedule —', [['Condition', 'schedule_active']]],
  ])('a failed %s is logged and leaves only the first entry', async (cmd, line, label, first, steps) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers[cmd] = () => Promise.reject('database is locked');
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New rule' }));
    for (const [l, v] of steps as [string, string][]) await change(l, v);
    expect(error).toHaveBeenCalledWith(line, 'database is locked');
    expect(options(label)).toEqual([first]);
  });
});

describe('Apply rules now', () => {
  const applyButton = () => screen.getByRole('button', { name: 'Apply rules now' });

  it('lists the fired rules and counts them in a success toast', async () => {
    answers.evaluate_context_rules_now = () => [
      fired(1, 'Coding', 'add_site_block', 'reddit.com'),
      fired(3, 'Calm', 'resume_all_blocks', null),
    ];
    const { toasts } = await renderEditor();
    await click(applyButton());
    const box = screen.getByRole('region', { name: 'Last test' });
    expect(within(box).getByRole('heading').textContent).toBe('Last test (2 rules fired)');
    expect(within(box).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Coding → add_site_block (reddit.com)',
      'Calm → resume_all_blocks',
    ]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Context rules applied: 2', body: undefined }]);
    // The rule list is not read again.
    expect(calls('list_context_rules')).toHaveLength(1);
  });

  it('says so when nothing matched', async () => {
    answers.evaluate_context_rules_now = () => [];
    const { toasts } = await renderEditor();
    await click(applyButton());
    const box = screen.getByRole('region', { name: 'Last test' });
    expect(box.textContent).toBe('Last test (0 rules fired)No conditions matched.');
    expect(toasts()).toEqual([
      { kind: 'info', title: 'No rules fired — check the conditions against your current state.', body: undefined },
    ]);
  });

  it('is disabled while running, clears the last result and ignores another click', async () => {
    let pending = deferred<FiredRule[]>();
    answers.evaluate_context_rules_now = () => pending.promise;
    await renderEditor();
    await click(applyButton());
    await act(async () => pending.resolve([fired(1, 'Coding', 'add_site_block', 'reddit.com')]));
    await settle();
    expect(screen.getByRole('region', { name: 'Last test' }).textContent).toContain('1 rule fired');

    pending = deferred<FiredRule[]>();
    await click(applyButton());
    expect(applyButton()).toHaveProperty('disabled', true);
    expect(screen.queryByRole('region', { name: 'Last test' })).toBeNull();
    await act(async () => {
      fireEvent.click(applyButton());
    });
    expect(calls('evaluate_context_rules_now')).toHaveLength(2);
    await act(async () => pending.resolve([]));
    await settle();
    expect(applyButton()).toHaveProperty('disabled', false);
  });

  it('a failure shows the message as the toast title and leaves no result', async () => {
    answers.evaluate_context_rules_now = () => Promise.reject('no app in focus');
    const { toasts } = await renderEditor();
    await click(applyButton());
    expect(toasts()).toEqual([{ kind: 'error', title: 'no app in focus', body: undefined }]);
    expect(screen.queryByRole('region', { name: 'Last test' })).toBeNull();
    expect(applyButton()).toHaveProperty('disabled', false);
  });
});

describe('ContextRulesEditor deleting', () => {
  it('deletes the rule and says so; a failure keeps it', async () => {
    answers.delete_context_rule = (args) => (args?.id === 2 ? Promise.reject('busy') : null);
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'Delete Coding' }));
    await click(screen.getByRole('button', { name: 'Delete Meetings' }));
    expect(calls('delete_context_rule')).toEqual([{ id: 1 }, { id: 2 }]);
    expect(rowNames()).toEqual(['Meetings']);
    expect(toasts()).toEqual([
      { kind: 'success', title: 'Deleted "Coding"', body: undefined },
      { kind: 'error', title: 'busy', body: undefined },
    ]);
  });
});
