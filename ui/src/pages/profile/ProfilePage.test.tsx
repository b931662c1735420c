import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DailyTimeBreakdown, VisitStreak } from '../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { installFocusBackend } from '../../test/focusBackend';
import { click, settle } from '../../test/react';

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const TODAY = '2026-03-09';

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;
let consoleError: ReturnType<typeof vi.spyOn>;

const day = (date: string): DailyTimeBreakdown => ({ date, site_seconds: 120, app_seconds: 600 });
const visit = (days: number, longest_days: number, last_visit_date: string | null): VisitStreak => ({
  days,
  longest_days,
  last_visit_date,
});

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const title = () => screen.getByRole('heading', { level: 1 }).textContent;
const avatar = () => screen.getByTestId('profile-avatar').textContent;
const field = () => screen.getByRole('textbox', { name: 'Your name' }) as HTMLInputElement;
const type = (text: string) => act(() => fireEvent.change(field(), { target: { value: text } }));
const press = async (key: string) => {
  await act(async () => {
    fireEvent.keyDown(field(), { key });
  });
  await settle();
};
const saveButton = () => screen.queryByRole('button', { name: /^Sav/ });
const cancelButton = () => screen.queryByRole('button', { name: 'Cancel' });
const count = (key: string) => screen.getByTestId(`profile-count-${key}`).textContent;
const counts = () => ['appsTracked', 'sitesSeen', 'sessions', 'daysOfHistory'].map(count);
const streakDays = () => screen.getByTestId('profile-streak-days').textContent;
const streakLine = () => screen.getByTestId('profile-streak-line').textContent;
const streakCard = () => screen.getByRole('region', { name: 'Your streak of days opening Quorvel' });

async function renderPage(storedName = 'Ann') {
  vi.resetModules();
  const { ProfilePage } = await import('../ProfilePage');
  const { useOnboarding } = await import('../../stores/onboarding');
  const { useToasts } = await import('../../stores/toasts');
  const { useFocusSession } = await import('../../stores/focusSession');
  const { setDefaultFocusMinutes } = await import('../../stores/focusPresets');
  useOnboarding.setState({ name: storedName, hydrated: true });
  const view = render(<ProfilePage />);
  await settle();
  return {
    view,
    useOnboarding,
    useFocusSession,
    setDefaultFocusMinutes,
    toasts: () =>
      useToasts.getState().toasts.map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs })),
  };
}

const tick = async () => {
  await act(async () => shell.emit('quorvel://usage-tick', { date: TODAY, total_today_seconds: 60 }));
  await settle();
};

// The first import transforms the whole page; later ones only evaluate it again.
beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('../ProfilePage');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  window.localStorage.clear();
  shell = installFakeShell();
  answers = {
    get_visit_streak: () => visit(3, 8, '2026-03-09'),
    list_apps: () => [{ id: 1 }, { id: 2 }],
    read_daily_time_breakdown_last_n_days: () => [day('2026-03-09'), day('2025-11-02'), day('2026-01-15')],
    get_recent_sites_by_time: () => [{ domain: 'a.org' }, { domain: 'b.org' }, { domain: 'c.org' }],
    list_focus_sessions: () => [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }],
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
  installFocusBackend(shell);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the name', () => {
  it('starts from the trimmed stored name, and shows Save and Cancel only while it differs', async () => {
    await renderPage('  Ann ');
    expect([title(), avatar(), field().value]).toEqual(['Ann', 'A', 'Ann']);
    expect(saveButton()).toBeNull();

    await type('Anna');
    expect(saveButton()).not.toBeNull();
    expect(cancelButton()).not.toBeNull();
    expect(screen.getByText('Press Enter to save · Escape to cancel')).toBeTruthy();

    // Equal once trimmed: nothing to save.
    await type('  Ann   ');
    expect(saveButton()).toBeNull();
    expect(cancelButton()).toBeNull();
    await press('Enter');
    expect(calls('set_setting')).toEqual([]);
  });

  it('saves the trimmed name with Enter and says so', async () => {
    const { toasts } = await renderPage();
    await type('  zoë  ');
    await press('Enter');

    expect(calls('set_setting')).toEqual([{ key: 'user_name', value: 'zoë' }]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Name updated', body: undefined, durationMs: 2400 }]);
    expect([title(), avatar(), field().value]).toEqual(['zoë', 'Z', 'zoë']);
    expect(saveButton()).toBeNull();
  });

  it('saves a name of spaces only as empty, falling back to "Quorvel user" and "A"', async () => {
    await renderPage('Ann');
    await type('    ');
    await click(screen.getByRole('button', { name: 'Save' }));

    expect(calls('set_setting')).toEqual([{ key: 'user_name', value: '' }]);
    expect([title(), avatar()]).toEqual(['Quorvel user', 'A']);
  });

  it.each([
    ['Escape', () => press('Escape')],
    ['Cancel', () => click(cancelButton() as HTMLElement)],
  ])('%s puts the stored name back without saving', async (_how, undo) => {
    await renderPage('Ann');
    await type('Somebody else');
    await undo();
    expect(field().value).toBe('Ann');
    expect(saveButton()).toBeNull();
    expect(calls('set_setting')).toEqual([]);
  });

  it('ignores Enter while a save runs', async () => {
    const { toasts } = await renderPage();
    const write = deferred<null>();
    answers.set_setting = () => write.promise;
    await type('Zoe');
    await press('Enter');

    const saving = saveButton() as HTMLButtonElement;
    expect([saving.textContent, saving.disabled, (cancelButton() as HTMLButtonElement).disabled]).toEqual([
      'Saving…',
      true,
      true,
    ]);
    expect(screen.getByText('Saving your name…')).toBeTruthy();
    await press('Enter');
    expect(calls('set_setting')).toHaveLength(1);

    await act(async () => write.resolve(null));
    await settle();
    expect(toasts().map((t) => t.title)).toEqual(['Name updated']);
    expect(saveButton()).toBeNull();
  });

  it('reports a failed save and keeps what was typed', async () => {
    const { toasts, useOnboarding } = await renderPage('Ann');
    answers.set_setting = () => Promise.reject('database is locked');
    await type('Zoe');
    await press('Enter');

    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not save your name', body: 'database is locked', durationMs: 6000 },
    ]);
    expect(useOnboarding.getState().name).toBe('Ann');
    expect([title(), field().value]).toEqual(['Ann', 'Zoe']);
    expect(saveButton()).not.toBeNull();
  });

  it('keeps the field when the name changes elsewhere, offering the difference', async () => {
    const { useOnboarding } = await renderPage('Ann');
    act(() => useOnboarding.setState({ name: 'Bea' }));
    expect([title(), field().value]).toEqual(['Bea', 'Ann']);
    expect(saveButton()).not.toBeNull();
    await click(cancelButton() as HTMLElement);
    expect(field().value).toBe('Bea');
  });
});

describe('the streak', () => {
  it.each([
    [visit(0, 0, null), '0', 'days in a row', 'Open Quorvel today', 'Longest 0 days', 'Last opened —', false],
    [visit(1, 1, '2026-00-10'), '1', 'day in a row', 'One day in a row.', 'Longest 1 day', 'Last opened 2026-00-10', true],
    [visit(6, 9, null), '6', 'days in a row', 'Keep the chain going.', 'Longest 9 days', 'Last opened —', true],
  ])('%j', async (answer, days, unit, line, longest, lastOpened, lit) => {
    answers.get_visit_streak = () => answer;
    await renderPage();
    expect(streakDays()).toBe(days);
    expect(streakCard().textContent).toContain(days + unit);
    expect(streakLine()).toContain(line);
    expect(screen.getByText(longest)).toBeTruthy();
    expect(screen.getByText(lastOpened)).toBeTruthy();
    expect(screen.getByTestId('profile-flame').dataset.lit).toBe(String(lit));
  });

  it('shows the restart message after a failed read, and recovers on a usage tick', async () => {
    answers.get_visit_streak = () => Promise.reject('no such table: app_visits');
    await renderPage();
    expect(streakDays()).toBe('—');
    expect(streakLine()).toBe("We couldn't read your streak. Restart Quorvel and try again.");
    expect(screen.getByText('Longest — days')).toBeTruthy();
    expect(consoleError).toHaveBeenCalledWith('[profile] could not read the visit streak', 'no such table: app_visits');

    answers.get_visit_streak = () => visit(2, 5, '2026-03-09');
    await tick();
    expect(calls('get_visit_streak')).toHaveLength(2);
    expect(streakDays()).toBe('2');
    expect(streakLine()).toBe('Keep the chain going. Every day you open Quorvel counts.');

    // A later failure leaves the last streak on show.
    answers.get_visit_streak = () => Promise.reject('busy');
    await tick();
    expect(streakDays()).toBe('2');
    expect(streakLine()).toBe('Keep the chain going. Every day you open Quorvel counts.');
  });

  it('keeps the newest answer when an earlier read comes back late', async () => {
    const slow = deferred<VisitStreak>();
    answers.get_visit_streak = () => slow.promise;
    await renderPage();
    expect(streakLine()).toBe('Loading your streak…');
    answers.get_visit_streak = () => visit(4, 4, null);
    await tick();
    await act(async () => slow.resolve(visit(1, 1, null)));
    await settle();
    expect(streakDays()).toBe('4');
  });
});

describe('the recorded counts', () => {
  it('reads the apps and a year of days first, then the sites since the earliest day and the sessions', async () => {
    const breakdown = deferred<DailyTimeBreakdown[]>();
    answers.read_daily_time_breakdown_last_n_days = () => breakdown.promise;
    await renderPage();
    expect(calls('list_apps')).toEqual([{}]);
    expect(calls('read_daily_time_breakdown_last_n_days')).toEqual([{ nDays: 365 }]);
    expect(calls('get_recent_sites_by_time')).toEqual([]);
    expect(calls('list_focus_sessions')).toEqual([]);
    expect(counts()).toEqual(['—', '—', '—', '—']);

    await act(async () => breakdown.resolve([day('2026-03-09'), day('2025-11-02'), day('2026-01-15')]));
    await settle();
    expect(calls('get_recent_sites_by_time')).toEqual([{ todayYmd: TODAY, startYmd: '2025-11-02', limit: 500 }]);
    expect(calls('list_focus_sessions')).toEqual([{}]);
    expect(counts()).toEqual(['2', '3', '4', '3']);

    // A tick alone does not read them again at once: the streak is what follows it.
    await tick();
    expect(calls('list_apps')).toHaveLength(1);
  });

  it('reads them again while shown a minute after usage moved, so a site seen since counts', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(NOW);
    await renderPage();
    expect(count('sitesSeen')).toBe('3');
    answers.get_recent_sites_by_time = () => [{ domain: 'a.org' }, { domain: 'b.org' }, { domain: 'c.org' }, { domain: 'd.org' }];

    // Without usage news a minute changes nothing.
    await act(async () => vi.advanceTimersByTime(60000));
    await settle();
    expect(calls('list_apps')).toHaveLength(1);

    await tick();
    await act(async () => vi.advanceTimersByTime(59999));
    await settle();
    expect(calls('list_apps')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(calls('list_apps')).toHaveLength(2);
    expect(count('sitesSeen')).toBe('4');
  });

  it('counts a domain stored in two letter cases as one site, as the Websites page lists it', async () => {
    answers.get_recent_sites_by_time = () => [{ domain: 'Reddit.com' }, { domain: 'reddit.com' }, { domain: 'b.org' }];
    await renderPage();
    expect(count('sitesSeen')).toBe('2');
  });

  it.each<[string, Answer, string]>([
    ['no recorded days', () => [], '0'],
    ['a failed read of the days', () => Promise.reject('locked'), '0'],
  ])('with %s the sites count covers today only', async (_case, breakdown, days) => {
    answers.read_daily_time_breakdown_last_n_days = breakdown;
    await renderPage();
    expect(calls('get_recent_sites_by_time')).toEqual([{ todayYmd: TODAY, startYmd: TODAY, limit: 500 }]);
    expect(count('daysOfHistory')).toBe(days);
  });

  it('counts failed site and session reads as none', async () => {
    answers.get_recent_sites_by_time = () => Promise.reject('locked');
    answers.list_focus_sessions = () => Promise.reject('locked');
    await renderPage();
    expect(counts()).toEqual(['2', '0', '0', '3']);
  });

  it('leaves every count at "—" when the apps cannot be read', async () => {
    answers.list_apps = () => Promise.reject('database is locked');
    await renderPage();
    expect(counts()).toEqual(['—', '—', '—', '—']);
    expect(screen.getByRole('region', { name: 'What Quorvel has recorded' }).textContent).toContain('apps tracked');
  });
});

describe('the session button', () => {
  it.each<[string | null, string, number, string]>([
    [null, 'Start a 25-minute session', 1500, '25 min'],
    ['45', 'Start a 45-minute session', 2700, '45 min'],
    ['50', 'Start a 50-minute session', 3000, '50 min'],
  ])('with the stored length %j starts a session of that length', async (stored, text, seconds, label) => {
    if (stored !== null) window.localStorage.setItem('quorvel.defaultFocusMinutes', stored);
    const { useFocusSession } = await renderPage();
    await click(screen.getByRole('button', { name: text }));
    const s = useFocusSession.getState();
    expect([s.active, s.durationSeconds, s.sessionType, s.profileId]).toEqual([true, seconds, label, null]);
    expect(calls('start_focus_timer')).toEqual([{ seconds, sessionType: label }]);
  });

  it('follows a new default length chosen while the page stays mounted', async () => {
    const { setDefaultFocusMinutes, useFocusSession } = await renderPage();
    expect(screen.getByRole('button', { name: 'Start a 25-minute session' })).toBeTruthy();

    act(() => setDefaultFocusMinutes(45));
    await click(screen.getByRole('button', { name: 'Start a 45-minute session' }));
    expect(useFocusSession.getState().durationSeconds).toBe(2700);

    // An announcement without minutes changes nothing.
    act(() => {
      window.dispatchEvent(new CustomEvent('quorvel:focus-duration-changed', { detail: { minutes: 0 } }));
      window.dispatchEvent(new CustomEvent('quorvel:focus-duration-changed'));
    });
    expect(screen.getByRole('button', { name: 'Start a 45-minute session' })).toBeTruthy();
  });
});
