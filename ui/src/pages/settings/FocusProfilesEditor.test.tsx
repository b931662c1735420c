import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FocusProfile } from '../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { makeApp, makeProfile } from '../../test/fixtures';
import { click, settle } from '../../test/react';

const NOW = Date.parse('2026-03-09T12:00:00Z');

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;

const WRITING = makeProfile(1, 'Writing', {
  mode: 'custom',
  duration_minutes: 40,
  break_minutes: 0,
  cycles: 0,
  last_used_at: '2026-03-09T10:00:00Z',
});
const DEEP = makeProfile(2, 'Deep Work', {
  mode: 'deep',
  duration_minutes: 52,
  break_minutes: 17,
  cycles: 4,
  description: 'Mornings',
  blocked_app_ids_json: '[3,7]',
  blocked_sites_json: '["reddit.com"]',
  apply_blocks: false,
});

async function renderEditor() {
  vi.resetModules();
  const { FocusProfilesEditor } = await import('./FocusProfilesEditor');
  const { useToasts } = await import('../../stores/toasts');
  const { useFocusSession } = await import('../../stores/focusSession');
  render(<FocusProfilesEditor />);
  await settle();
  return {
    useFocusSession,
    toasts: () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body })),
  };
}

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const dialog = () => screen.queryByRole('dialog');
const rowNames = () =>
  Array.from(document.querySelectorAll('.editor-list__row .editor-list__name')).map((n) => n.textContent);
const row = (name: string) => screen.getByRole('button', { name: `Edit ${name}` }).closest('li') as HTMLElement;
const field = (label: string) => within(dialog() as HTMLElement).getByLabelText(label) as HTMLInputElement;

async function type(element: HTMLElement, value: string) {
  await act(async () => {
    fireEvent.change(element, { target: { value } });
  });
}

async function submit() {
  await click(within(dialog() as HTMLElement).getByRole('button', { name: /^(Create profile|Save changes)$/ }));
}

const numbers = () => ['Focus', 'Break', 'Cycles'].map((l) => field(l).value);
const numbersDisabled = () => ['Focus', 'Break', 'Cycles'].map((l) => field(l).disabled);

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('./FocusProfilesEditor');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  answers = { list_focus_profiles: () => [WRITING, DEEP] };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('FocusProfilesEditor list', () => {
  it('shows each profile with its mode, lengths and last use', async () => {
    await renderEditor();
    expect(rowNames()).toEqual(['Writing', 'Deep Work']);
    expect(row('Writing').textContent).toContain('Custom');
    expect(row('Writing').textContent).toContain('40 min');
    expect(row('Writing').textContent).not.toContain('break');
    expect(row('Writing').textContent).toContain('Last used 2h ago');
    expect(row('Deep Work').textContent).toContain('Deep work 52/17');
    expect(row('Deep Work').textContent).toContain('52 min · 17 min break · 4 cycles');
    expect(row('Deep Work').textContent).toContain('Never used');
    expect(document.querySelector('.editor-list__count')?.textContent).toBe('2');
  });

  it('shows the loading line until the list answers, then the empty box with its button', async () => {
    const list = deferred<FocusProfile[]>();
    answers.list_focus_profiles = () => list.promise;
    await renderEditor();
    expect(screen.getByText('Loading profiles…')).toBeTruthy();
    await act(async () => list.resolve([]));
    await settle();
    expect(screen.queryByText('Loading profiles…')).toBeNull();
    expect(
      screen.getByText('No profiles yet. Create one to launch Deep Work, Writing, or Study with a single click.'),
    ).toBeTruthy();
    expect(document.querySelector('.editor-list__count')).toBeNull();
    await click(screen.getByRole('button', { name: 'Create your first profile' }));
    expect(screen.getByRole('dialog', { name: 'New focus profile' })).toBeTruthy();
  });

  it('logs a failed read and shows the empty box', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers.list_focus_profiles = () => Promise.reject('database is locked');
    await renderEditor();
    expect(error).toHaveBeenCalledWith('[profiles] list failed:', 'database is locked');
    expect(screen.getByRole('button', { name: 'Create your first profile' })).toBeTruthy();
  });

  it('reads again on news of a session ended (its profile was used), once a read under way is done', async () => {
    const first = deferred<FocusProfile[]>();
    answers.list_focus_profiles = () => first.promise;
    const { useFocusSession } = await renderEditor();
    answers.list_focus_profiles = () => [makeProfile(9, 'Fresh')];
    // The session's own state is no news of the profiles: nothing is read for it.
    await act(async () => useFocusSession.setState({ active: true }));
    await act(async () => useFocusSession.setState({ active: false }));
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['focus'] }));
    await settle();
    expect(calls('list_focus_profiles')).toHaveLength(1);
    // The read under way may predate the news: one more follows it.
    await act(async () => first.resolve([WRITING]));
    await settle();
    expect(calls('list_focus_profiles')).toHaveLength(2);
    expect(rowNames()).toEqual(['Fresh']);
  });
});

describe('FocusProfileDialog modes', () => {
  it('fixes the preset lengths and disables the fields; custom frees them and keeps the values', async () => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    expect(screen.getByRole('radio', { name: 'Pomodoro 25/5' })).toHaveProperty('checked', true);
    expect(numbers()).toEqual(['25', '5', '4']);
    expect(numbersDisabled()).toEqual([true, true, true]);

    await click(screen.getByRole('radio', { name: 'Deep 52/17' }));
    expect(numbers()).toEqual(['52', '17', '4']);
    expect(numbersDisabled()).toEqual([true, true, true]);

    await click(screen.getByRole('radio', { name: 'Custom' }));
    expect(numbers()).toEqual(['52', '17', '4']);
    expect(numbersDisabled()).toEqual([false, false, false]);
    await type(field('Focus'), '90');
    await click(screen.getByRole('radio', { name: 'Pomodoro 25/5' }));
    expect(numbers()).toEqual(['25', '5', '4']);
  });

  it('opens a preset profile with its mode’s lengths and saves those', async () => {
    const odd = makeProfile(5, 'Odd', { mode: 'classic', duration_minutes: 30, break_minutes: 10, cycles: 2 });
    answers.list_focus_profiles = () => [odd];
    answers.update_focus_profile = (args) => ({ ...odd, duration_minutes: args?.durationMinutes });
    await renderEditor();
    await click(screen.getByRole('button', { name: 'Edit Odd' }));
    expect(numbers()).toEqual(['25', '5', '4']);
    await submit();
    expect(calls('update_focus_profile')[0]).toMatchObject({ durationMinutes: 25, breakMinutes: 5, cycles: 4 });
  });
});

describe('FocusProfileDialog checks', () => {
  it('refuses with the first failing check’s text, calls nothing and stays open', async () => {
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await submit();
    await click(screen.getByRole('radio', { name: 'Custom' }));
    await type(field('Name'), 'Short');
    await type(field('Focus'), '');
    await submit();
    await type(field('Focus'), '30');
    await type(field('Cycles'), '13');
    await submit();
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Give your profile a name.', body: undefined },
      { kind: 'error', title: 'Duration must be between 5 and 240 minutes.', body: undefined },
      { kind: 'error', title: 'Cycles must be between 0 and 12 (0 = single focus).', body: undefined },
    ]);
    expect(calls('insert_focus_profile')).toHaveLength(0);
    expect(dialog()).not.toBeNull();
  });

  it('refuses a stored name over 60 characters until it is shortened', async () => {
    const long = makeProfile(6, 'L'.repeat(70));
    answers.list_focus_profiles = () => [long];
    answers.update_focus_profile = () => ({ ...long, name: 'L'.repeat(60) });
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: `Edit ${long.name}` }));
    expect(field('Name').maxLength).toBe(60);
    await submit();
    expect(toasts().at(-1)?.title).toBe('Name is too long (max 60 characters).');
    expect(calls('update_focus_profile')).toHaveLength(0);
    await type(field('Name'), 'L'.repeat(60));
    await submit();
    expect(calls('update_focus_profile')).toHaveLength(1);
  });
});

describe('FocusProfilesEditor saving', () => {
  it('creates with the exact arguments, puts the new profile on top and closes', async () => {
    answers.insert_focus_profile = (args) =>
      makeProfile(10, String(args?.name), { mode: 'custom', duration_minutes: 45, break_minutes: 10, cycles: 3 });
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    expect(document.activeElement).toBe(field('Name'));
    await type(field('Name'), '  Study  ');
    await type(field('Description (optional)'), '  Exams  ');
    await click(screen.getByRole('radio', { name: 'Custom' }));
    await type(field('Focus'), '45');
    await type(field('Break'), '10');
    await type(field('Cycles'), '3');
    await click(screen.getByRole('checkbox', { name: 'Apply saved block lists at launch' }));
    await submit();
    expect(calls('insert_focus_profile')).toEqual([
      {
        name: 'Study',
        description: 'Exams',
        mode: 'custom',
        durationMinutes: 45,
        breakMinutes: 10,
        cycles: 3,
        blockedAppIdsJson: '[]',
        blockedSitesJson: '[]',
        applyBlocks: false,
        locked: false,
      },
    ]);
    expect(rowNames()).toEqual(['Study', 'Writing', 'Deep Work']);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Created "Study"', body: undefined }]);
    await waitFor(() => expect(dialog()).toBeNull());
  });

  it('edits with the record’s id, keeps its stored blocked apps and sites, and replaces the row', async () => {
    answers.update_focus_profile = () => ({ ...DEEP, name: 'Deeper', description: null });
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'Edit Deep Work' }));
    expect(screen.getByRole('dialog', { name: 'Edit profile' })).toBeTruthy();
    expect(field('Description (optional)').value).toBe('Mornings');
    expect(screen.getByRole('checkbox', { name: 'Apply saved block lists at launch' })).toHaveProperty('checked', false);
    await type(field('Name'), 'Deeper');
    await type(field('Description (optional)'), '');
    await submit();
    expect(calls('update_focus_profile')).toEqual([
      {
        id: 2,
        name: 'Deeper',
        description: null,
        mode: 'deep',
        durationMinutes: 52,
        breakMinutes: 17,
        cycles: 4,
        blockedAppIdsJson: '[3,7]',
        blockedSitesJson: '["reddit.com"]',
        applyBlocks: false,
        locked: false,
      },
    ]);
    expect(rowNames()).toEqual(['Writing', 'Deeper']);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Updated "Deeper"', body: undefined }]);
    await waitFor(() => expect(dialog()).toBeNull());
  });

  it('saves on Enter in a field, but not on Enter in the description', async () => {
    answers.insert_focus_profile = (args) => makeProfile(11, String(args?.name));
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await type(field('Name'), 'Reading');
    await act(async () => {
      fireEvent.keyDown(field('Description (optional)'), { key: 'Enter' });
    });
    await settle();
    expect(calls('insert_focus_profile')).toHaveLength(0);
    await act(async () => {
      fireEvent.keyDown(field('Name'), { key: 'Enter' });
    });
    await settle();
    expect(calls('insert_focus_profile')).toHaveLength(1);
  });

  it('shows the submit button busy while the save runs', async () => {
    const pending = deferred<FocusProfile>();
    answers.insert_focus_profile = () => pending.promise;
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await type(field('Name'), 'Reading');
    await submit();
    const button = within(dialog() as HTMLElement).getByRole('button', { name: 'Create profile' });
    expect(button).toHaveProperty('disabled', true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    await act(async () => pending.resolve(makeProfile(12, 'Reading')));
    await settle();
    expect(rowNames()[0]).toBe('Reading');
  });

  it.each([
    ['create', 'New profile', 'insert_focus_profile'],
    ['edit', 'Edit Writing', 'update_focus_profile'],
  ])('a failed %s shows the backend’s message as the toast title and keeps the dialog open', async (_k, open, cmd) => {
    answers[cmd] = () => Promise.reject('UNIQUE constraint failed: focus_profiles.name');
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: open }));
    await type(field('Name'), 'Writing');
    await submit();
    expect(toasts()).toEqual([{ kind: 'error', title: 'UNIQUE constraint failed: focus_profiles.name', body: undefined }]);
    expect(dialog()).not.toBeNull();
    expect(within(dialog() as HTMLElement).getByRole('button', { name: /^(Create profile|Save changes)$/ })).toHaveProperty(
      'disabled',
      false,
    );
    expect(rowNames()).toEqual(['Writing', 'Deep Work']);
  });

  it.each([['Cancel'], ['Close']])('%s closes the dialog without saving', async (name) => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await type(field('Name'), 'Unsaved');
    await click(within(dialog() as HTMLElement).getByRole('button', { name }));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(calls('insert_focus_profile')).toHaveLength(0);
    // The next opening starts afresh.
    await click(screen.getByRole('button', { name: 'New profile' }));
    expect(field('Name').value).toBe('');
  });
});

describe('FocusProfilesEditor deleting', () => {
  it('deletes without asking, shows the spinner meanwhile and removes the row', async () => {
    const pending = deferred<null>();
    answers.delete_focus_profile = () => pending.promise;
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'Delete Writing' }));
    expect(calls('delete_focus_profile')).toEqual([{ id: 1 }]);
    expect(screen.getByRole('button', { name: 'Delete Writing' })).toHaveProperty('disabled', true);
    await act(async () => pending.resolve(null));
    await settle();
    expect(rowNames()).toEqual(['Deep Work']);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Deleted "Writing"', body: undefined }]);
  });

  it('ignores a second delete while the first runs', async () => {
    const pending = deferred<null>();
    answers.delete_focus_profile = () => pending.promise;
    await renderEditor();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Delete Writing' }));
      fireEvent.click(screen.getByRole('button', { name: 'Delete Deep Work' }));
    });
    await act(async () => pending.resolve(null));
    await settle();
    expect(calls('delete_focus_profile')).toEqual([{ id: 1 }]);
    expect(rowNames()).toEqual(['Deep Work']);
  });

  it('a failed delete keeps the row and shows the message as the title', async () => {
    answers.delete_focus_profile = () => Promise.reject('profile is in use');
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'Delete Deep Work' }));
    expect(toasts()).toEqual([{ kind: 'error', title: 'profile is in use', body: undefined }]);
    expect(rowNames()).toEqual(['Writing', 'Deep Work']);
    expect(screen.getByRole('button', { name: 'Delete Deep Work' })).toHaveProperty('disabled', false);
  });
});

describe('FocusProfileDialog block lists and lock', () => {
  const STEAM_APP = makeApp(4, 'c:\\games\\steam.exe', { display_name: 'Steam' });
  const installedApp = (display_name: string, display_icon: string) => ({
    display_name,
    publisher: '',
    install_location: '',
    display_icon,
    kind: 'app',
  });

  beforeEach(() => {
    answers.list_apps = () => [STEAM_APP];
    answers.scan_installed_apps = () => [
      installedApp('Steam', 'C:\\Games\\steam.exe,0'),
      installedApp('Slack', '/usr/bin/slack'),
    ];
    answers.list_blocked_websites = () => [{ id: 1, domain: 'reddit.com', added_at: '', unblocked_until: null }];
    answers.get_recent_sites_by_time = () => [
      { domain: 'news.example.org', total_seconds: 10, today_seconds: 0, days_active: 1, last_date: '', last_seen_at: '' },
      { domain: 'youtube.com', total_seconds: 900, today_seconds: 0, days_active: 1, last_date: '', last_seen_at: '' },
    ];
  });

  const inDialog = () => within(dialog() as HTMLElement);
  const programBox = (name: string) => inDialog().getByRole('checkbox', { name }) as HTMLInputElement;
  const pickedSites = () =>
    Array.from(document.querySelectorAll('.focus-blocks__sites li')).map((li) => li.textContent);
  const suggested = () =>
    Array.from(document.querySelectorAll('.focus-blocks__suggestion')).map((b) => b.textContent);

  async function addSite(text: string) {
    await type(field('Sites to block'), text);
    await click(inDialog().getByRole('button', { name: 'Add site' }));
  }

  it('picks a tracked and an untracked program and typed and suggested sites, and stores their ids and domains', async () => {
    answers.add_manual_app = (args) => ({ ...makeApp(12, String(args?.bundleId)), display_name: 'Slack' });
    answers.insert_focus_profile = (args) => makeProfile(10, String(args?.name));
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await type(field('Name'), 'No feeds');
    expect(inDialog().getAllByRole('checkbox').map((b) => b.closest('label')?.textContent)).toEqual([
      'Apply saved block lists at launch',
      'Slack',
      'Steam',
      'Locked until the end',
    ]);
    await click(programBox('Steam'));
    await click(programBox('Slack'));

    // The blocklist first, then the most visited.
    expect(suggested()).toEqual(['reddit.com', 'youtube.com', 'news.example.org']);
    await addSite('https://www.X.com/home');
    await addSite('not a site');
    expect(inDialog().getByRole('alert').textContent).toBe(
      'That doesn\'t look like a valid domain. Try something like "instagram.com".',
    );
    await addSite('x.com');
    expect(inDialog().getByRole('alert').textContent).toBe('x.com is already in this profile.');
    await click(inDialog().getByRole('button', { name: 'reddit.com' }));
    expect(pickedSites()).toEqual(['x.com', 'reddit.com']);
    expect(suggested()).toEqual(['youtube.com', 'news.example.org']);
    await click(inDialog().getByRole('button', { name: 'Remove x.com' }));
    await addSite('x.com');

    await submit();
    expect(calls('add_manual_app')).toEqual([{ bundleId: '/usr/bin/slack', displayName: 'Slack' }]);
    expect(calls('insert_focus_profile')).toEqual([
      expect.objectContaining({ blockedAppIdsJson: '[4,12]', blockedSitesJson: '["reddit.com","x.com"]', applyBlocks: true }),
    ]);
  });

  it.each([
    ['scan_installed_apps', 'scanInstalledApps', ['Steam'], ['reddit.com', 'youtube.com', 'news.example.org']],
    ['list_apps', 'listApps', ['Slack', 'Steam'], ['reddit.com', 'youtube.com', 'news.example.org']],
    ['list_blocked_websites', 'listBlockedWebsites', ['Slack', 'Steam'], ['youtube.com', 'news.example.org']],
    ['get_recent_sites_by_time', 'getRecentSitesByTime', ['Slack', 'Steam'], ['reddit.com']],
  ])('a failed %s is logged and leaves only its own part empty', async (cmd, read, programs, sites) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers[cmd] = () => Promise.reject('database is locked');
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await settle();
    expect(error).toHaveBeenCalledWith(`[profile-modal] ${read}:`, 'database is locked');
    const boxes = inDialog().getAllByRole('checkbox').map((b) => b.closest('label')?.textContent);
    expect(boxes.slice(1, -1)).toEqual(programs);
    expect(suggested()).toEqual(sites);
  });

  it('shows an edited profile’s stored picks ticked and keeps ids it cannot show', async () => {
    const stored = makeProfile(3, 'Games off', { blocked_app_ids_json: '[4,99]', blocked_sites_json: '["x.com"]' });
    answers.list_focus_profiles = () => [stored];
    answers.update_focus_profile = () => stored;
    await renderEditor();
    await click(screen.getByRole('button', { name: 'Edit Games off' }));
    expect([programBox('Steam').checked, programBox('Slack').checked]).toEqual([true, false]);
    expect(pickedSites()).toEqual(['x.com']);
    await submit();
    expect(calls('update_focus_profile')[0]).toMatchObject({ blockedAppIdsJson: '[4,99]', blockedSitesJson: '["x.com"]' });
  });

  it('a program that cannot be added keeps the dialog open, and the retry adds none twice', async () => {
    let refuse = true;
    answers.add_manual_app = (args) =>
      refuse ? Promise.reject('disk full') : makeApp(args?.bundleId === '/usr/bin/slack' ? 12 : 13, String(args?.bundleId));
    answers.scan_installed_apps = () => [installedApp('Slack', '/usr/bin/slack'), installedApp('Zed', '/opt/zed/zed')];
    answers.insert_focus_profile = (args) => makeProfile(10, String(args?.name));
    const { toasts } = await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    await type(field('Name'), 'Quiet');
    await click(programBox('Slack'));
    await click(programBox('Zed'));
    await submit();
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not add Slack', body: 'disk full' }]);
    expect(calls('insert_focus_profile')).toEqual([]);
    expect(dialog()).not.toBeNull();

    refuse = false;
    answers.add_manual_app = (args) => {
      const app = makeApp(args?.bundleId === '/usr/bin/slack' ? 12 : 13, String(args?.bundleId));
      // The second one fails once: the first must not be added again on the retry.
      if (app.id === 13 && calls('add_manual_app').filter((a) => a?.bundleId === '/opt/zed/zed').length === 1) {
        return Promise.reject('busy');
      }
      return app;
    };
    await submit();
    expect(calls('insert_focus_profile')).toEqual([]);
    await submit();
    expect(calls('add_manual_app').map((a) => a?.bundleId)).toEqual([
      '/usr/bin/slack',
      '/usr/bin/slack',
      '/opt/zed/zed',
      '/opt/zed/zed',
    ]);
    expect(calls('insert_focus_profile')).toEqual([expect.objectContaining({ blockedAppIdsJson: '[12,13]' })]);
  });

  it('hides the pickers while block lists are off', async () => {
    await renderEditor();
    await click(screen.getByRole('button', { name: 'New profile' }));
    expect(inDialog().queryByLabelText('Sites to block')).not.toBeNull();
    await click(screen.getByRole('checkbox', { name: 'Apply saved block lists at launch' }));
    expect(inDialog().queryByLabelText('Sites to block')).toBeNull();
  });
});

describe('FocusProfileDialog lock box', () => {
  async function renderDialog(profile: FocusProfile | null = null) {
    const { FocusProfileDialog } = await import('./FocusProfileDialog');
    const onSubmit = vi.fn(async () => {});
    render(<FocusProfileDialog open profile={profile} onClose={() => {}} onSubmit={onSubmit} />);
    await settle();
    return onSubmit;
  }
  const lockBox = () => screen.getByRole('checkbox', { name: 'Locked until the end' }) as HTMLInputElement;
  const reason = 'Needs an end: give the profile a number of cycles.';

  it('says plainly what a lock means and hands the lock over', async () => {
    const onSubmit = await renderDialog();
    expect(
      screen.getByText(
        "A locked session is a promise to yourself: until it ends it can't be stopped or paused, and its sites and programs stay blocked, even after a restart. An administrator of this computer can still undo it.",
      ),
    ).toBeTruthy();
    await type(field('Name'), 'Exam');
    await click(lockBox());
    await submit();
    expect(onSubmit).toHaveBeenCalledWith(expect.objectContaining({ name: 'Exam', locked: true, cycles: 4 }));
  });

  it.each([
    ['breaks and no cycles: no end', '5', '0', true],
    ['no break and no cycles: one focus', '0', '0', false],
    ['breaks and cycles', '5', '3', false],
  ])('%s', async (_case, breakMinutes, cycles, disabled) => {
    const onSubmit = await renderDialog(makeProfile(8, 'Own', { mode: 'custom', locked: true } as Partial<FocusProfile>));
    expect(lockBox().checked).toBe(true);
    await type(field('Break'), breakMinutes);
    await type(field('Cycles'), cycles);
    expect(lockBox().disabled).toBe(disabled);
    expect(screen.queryByText(reason) !== null).toBe(disabled);
    await submit();
    expect(onSubmit).toHaveBeenCalledWith(expect.objectContaining({ locked: !disabled }));
  });
});
