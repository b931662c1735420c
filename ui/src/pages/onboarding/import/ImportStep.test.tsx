import { act, cleanup, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { StrictMode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AppTime, BrowserDomainVisit, BrowserVisits, DailyTimeBreakdown, SiteTime } from '../../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../../test/fakeShell';
import { topApp } from '../../../test/fixtures';
import { click, settle } from '../../../test/react';

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const TODAY = '2026-03-09';

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;
let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;

const site = (domain: string, seconds: number): SiteTime => ({ date: TODAY, domain, seconds, last_seen_at: '' });
const visit = (domain: string, browser = 'Chrome'): BrowserDomainVisit => ({
  domain,
  visit_count: 3,
  last_visit_at: '',
  browser,
});
const noVisits: BrowserVisits = { visits: [], errors: [] };
const BACKFILL = { apps_inserted: 2, usage_rows_upserted: 9, apps_skipped: 1 };

// Every read answers "nothing", as on a machine with no history.
const EMPTY: Record<string, Answer> = {
  read_sites_by_time_last_n_days: () => [],
  read_apps_by_time_last_n_days: () => [],
  read_user_assist: () => [],
  read_visits_all: () => noVisits,
  read_daily_time_breakdown_last_n_days: () => [],
  lookup_favicons: () => [],
  lookup_app_icons: () => [],
  backfill_onboarding_data: () => BACKFILL,
};

const cmds = () => shell.calls.map((c) => c.cmd);
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const continueButton = () => button(/^(Continue|Reading…|Almost…)$/);

async function renderStep() {
  vi.resetModules();
  const { ImportStep } = await import('./ImportStep');
  const onboarding = await import('../../../stores/onboarding');
  onboarding.useOnboarding.setState({ step: 'import', hydrated: true });
  const onBack = vi.fn();
  const view = render(<ImportStep onBack={onBack} />);
  return { view, onBack, onboarding };
}

/** Lets every read that is already answered land. */
async function drain() {
  for (let i = 0; i < 6; i++) await settle();
}

async function advance(ms: number) {
  // The async form lets a wait that follows a wait start in the same stretch of time.
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await drain();
}

/** Renders the step and runs the scan to its end: the reads, then the three-second wait. */
async function renderDone() {
  const rendered = await renderStep();
  await drain();
  await advance(3000);
  return rendered;
}

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('./ImportStep');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  answers = { ...EMPTY };
  shell.answer = (cmd, args) => (answers[cmd] ? answers[cmd](args) : null);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('a machine with no history', () => {
  it('shows the no-history box after three seconds, first and with nothing left reading, and lets the user go on', async () => {
    const { onboarding } = await renderStep();
    await drain();

    expect(continueButton().textContent).toBe('Almost…');
    await advance(2999);
    expect(screen.queryByText("I didn't find any history to import yet.")).toBeNull();
    expect(cmds()).not.toContain('backfill_onboarding_data');
    // Still reading: the placeholders stand in, busy.
    for (const name of ['Reading your numbers', 'Reading your insights']) {
      expect(screen.getByRole('region', { name }).getAttribute('aria-busy')).toBe('true');
    }

    await advance(1);
    const nothing = screen.getByText("I didn't find any history to import yet.");
    expect(screen.queryByText(/couldn't be read/)).toBeNull();
    // Every read is done: nothing says it is still reading, nor spins.
    expect(screen.queryByRole('region', { name: 'Reading your numbers' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Reading your insights' })).toBeNull();
    expect(document.querySelector('[aria-busy="true"], .import-placeholder__spinner')).toBeNull();
    const calendar = screen.getByRole('region', { name: 'Daily screen time' });
    // The note comes before the calendar, right under the step's heading.
    expect(nothing.compareDocumentPosition(calendar) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.queryByText('Your biggest time sinks')).toBeNull();
    // Nothing to look icons up for: those two reads are skipped.
    expect(cmds()).toEqual([
      'read_sites_by_time_last_n_days',
      'read_apps_by_time_last_n_days',
      'read_user_assist',
      'read_visits_all',
      'read_daily_time_breakdown_last_n_days',
      'backfill_onboarding_data',
    ]);

    const go = continueButton();
    expect(go.textContent).toBe('Continue');
    expect((go as HTMLButtonElement).disabled).toBe(false);
    expect(document.activeElement).toBe(go);
    await click(go);
    expect(onboarding.useOnboarding.getState().step).toBe('name');
  });

  it.each<[string, Answer, string]>([
    [
      'the whole history read fails',
      () => Promise.reject('history locked'),
      "1 browser couldn't be read. If you have Chrome or Edge installed, try closing them and re-running the import.",
    ],
    [
      'two browsers cannot be read',
      () => ({
        visits: [],
        errors: [
          { browser: 'Chrome', path: 'a', reason: 'locked' },
          { browser: 'Edge', path: 'b', reason: 'locked' },
        ],
      }),
      "2 browsers couldn't be read. If you have Chrome or Edge installed, try closing them and re-running the import.",
    ],
  ])('counts unreadable browsers when %s', async (_case, history, text) => {
    answers.read_visits_all = history;
    await renderDone();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('reaches the end with every read failing', async () => {
    for (const cmd of Object.keys(answers)) answers[cmd] = () => Promise.reject('backend gone');
    await renderDone();
    expect(screen.getByText("I didn't find any history to import yet.")).toBeTruthy();
    expect(screen.getByText(/^1 browser couldn't be read/)).toBeTruthy();
    expect((continueButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('steps back to the welcome step', async () => {
    const { onBack } = await renderStep();
    await click(button('Back to welcome'));
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});

describe('the scan', () => {
  it('runs the reads one after another, each announced, failures counted as steps', async () => {
    const pending: { cmd: string; args: unknown; answer: ReturnType<typeof deferred<unknown>> }[] = [];
    shell.answer = (cmd, args) => {
      const answer = deferred<unknown>();
      pending.push({ cmd, args, answer });
      return answer.promise;
    };
    const replies: [string, string, unknown, 'resolve' | 'reject'][] = [
      ['read_sites_by_time_last_n_days', 'Reading your tracked site time…', [site('youtube.com', 600)], 'resolve'],
      ['read_apps_by_time_last_n_days', 'Reading your app usage…', [topApp('c:\\code.exe', 'Code', 900)], 'resolve'],
      ['read_user_assist', 'Reading your app history…', 'no registry here', 'reject'],
      [
        'read_visits_all',
        "Reading your browser history (every site you've visited)…",
        { visits: [visit('a.org'), visit('b.org'), visit('a.org', 'Edge')], errors: [] },
        'resolve',
      ],
      ['lookup_favicons', 'Finding your website icons…', [], 'resolve'],
      ['read_daily_time_breakdown_last_n_days', 'Building your daily calendar…', [], 'resolve'],
      ['lookup_app_icons', 'Extracting your app icons…', [], 'resolve'],
    ];

    await renderStep();
    for (const [i, [, status, reply, how]] of replies.entries()) {
      await drain();
      // The read before has answered, and no later one has started.
      expect(pending.map((p) => p.cmd)).toEqual(replies.slice(0, i + 1).map((r) => r[0]));
      expect(screen.getByRole('status').textContent).toContain(status);
      expect(screen.getByText(`Step ${i} of 7`)).toBeTruthy();
      expect(continueButton().textContent).toBe('Reading…');
      const current = pending[i]?.answer;
      if (how === 'resolve') current?.resolve(reply);
      else current?.reject(reply);
    }
    await drain();

    expect(pending.map((p) => p.args)).toEqual([
      { nDays: 7 },
      { nDays: 7 },
      {},
      {},
      { domains: ['a.org', 'b.org'] },
      { nDays: 180 },
      { basenames: ['Code'] },
    ]);
    expect(continueButton().textContent).toBe('Almost…');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('reads once when mounted in strict mode', async () => {
    vi.resetModules();
    const { ImportStep } = await import('./ImportStep');
    render(
      <StrictMode>
        <ImportStep onBack={() => {}} />
      </StrictMode>,
    );
    await drain();
    await advance(3000);
    expect(cmds()).toEqual([
      'read_sites_by_time_last_n_days',
      'read_apps_by_time_last_n_days',
      'read_user_assist',
      'read_visits_all',
      'read_daily_time_breakdown_last_n_days',
      'backfill_onboarding_data',
    ]);
  });

  it('looks app icons up by launch-history names first, then app names, each once', async () => {
    answers.read_user_assist = () => [
      { name: 'Slack.exe', run_count: 4, focus_time_ms: 0 },
      { name: 'code', run_count: 2, focus_time_ms: 0 },
    ];
    answers.read_apps_by_time_last_n_days = () => [
      topApp('c:\\code.exe', 'Code', 60),
      topApp('c:\\f.exe', 'Figma', 60),
    ];
    await renderDone();
    expect(shell.calls.find((c) => c.cmd === 'lookup_app_icons')?.args).toEqual({
      basenames: ['Slack.exe', 'code', 'Figma'],
    });
  });

  it('stops reading when the step is left mid-scan, and never backfills', async () => {
    const apps = deferred<AppTime[]>();
    answers.read_apps_by_time_last_n_days = () => apps.promise;
    const { view } = await renderStep();
    await drain();
    expect(cmds()).toEqual(['read_sites_by_time_last_n_days', 'read_apps_by_time_last_n_days']);

    view.unmount();
    apps.resolve([topApp('c:\\code.exe', 'Code', 60)]);
    await drain();
    await advance(10_000);
    expect(cmds()).toEqual(['read_sites_by_time_last_n_days', 'read_apps_by_time_last_n_days']);
  });

  it.each<[string, (d: ReturnType<typeof deferred<unknown>>) => void, 'log' | 'warn', string, unknown]>([
    ['succeeds', (d) => d.resolve(BACKFILL), 'log', '[onboarding] backfill complete:', BACKFILL],
    ['fails', (d) => d.reject('disk full'), 'warn', '[onboarding] backfill failed (non-fatal):', 'disk full'],
  ])('backfills once and logs when it %s, even after the step is left', async (_c, end, level, line, value) => {
    const backfill = deferred<unknown>();
    answers.backfill_onboarding_data = () => backfill.promise;
    const { view } = await renderDone();
    expect(cmds().filter((c) => c === 'backfill_onboarding_data')).toHaveLength(1);

    view.unmount();
    end(backfill);
    await drain();
    expect((level === 'log' ? log : warn).mock.calls).toContainEqual([line, value]);
  });

  it('keeps Continue disabled until the navigation guard is off', async () => {
    vi.resetModules();
    const { armNavigationGuard } = await import('../../../stores/onboarding');
    const { ImportStep } = await import('./ImportStep');
    // A guard far longer than any real one, so it outlasts the scan.
    armNavigationGuard(NOW + 5000);
    render(<ImportStep onBack={() => {}} />);
    await drain();
    await advance(3000);
    expect(continueButton().textContent).toBe('Continue');
    expect((continueButton() as HTMLButtonElement).disabled).toBe(true);

    await advance(5220 - 3000 - 30);
    expect((continueButton() as HTMLButtonElement).disabled).toBe(true);
    await advance(60);
    expect((continueButton() as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('with a week of data', () => {
  const breakdown: DailyTimeBreakdown[] = [
    { date: TODAY, site_seconds: 3600, app_seconds: 1800 },
    { date: '2026-03-01', site_seconds: 1800, app_seconds: 0 },
  ];

  it('shows the totals with their trends, the week and the top time sink', async () => {
    answers.read_sites_by_time_last_n_days = () => [site('youtube.com', 2700), site('idle.example', 0)];
    answers.read_apps_by_time_last_n_days = () => [topApp('c:\\code.exe', 'Code', 3 * 3600)];
    answers.read_daily_time_breakdown_last_n_days = () => breakdown;
    await renderDone();

    const totals = screen.getByRole('region', { name: 'Last 7 days totals' });
    const websites = within(totals).getByText('Time spent on websites').parentElement as HTMLElement;
    expect(websites.textContent).toBe('Time spent on websites1h↑ 100% vs prev 7 days');
    // No app time the week before: no app trend.
    const appsBox = within(totals).getByText('Time spent on apps').parentElement as HTMLElement;
    expect(appsBox.textContent).toBe('Time spent on apps30m');

    const top = screen.getByRole('group', { name: 'Top time sink' });
    expect(within(top).getByText('Code')).toBeTruthy();
    // Three hours of Code against 1.5 hours of screen time in the calendar.
    expect(within(top).getByText('200% of your time · 3h total')).toBeTruthy();
    expect(within(screen.getByRole('group', { name: 'Last 7 days chart' })).getByText('12m per day')).toBeTruthy();

    const list = screen.getByRole('region', { name: 'Your biggest time sinks' });
    const rows = within(list).getAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual([
      'Codeapp3hRecent app focus',
      'youtube.comsite45mSite',
    ]);
    expect(screen.queryByText("I didn't find any history to import yet.")).toBeNull();
    expect(screen.queryByRole('region', { name: 'Reading your numbers' })).toBeNull();
  });

  it('shows eight of nine time sinks until expanded', async () => {
    answers.read_sites_by_time_last_n_days = () =>
      Array.from({ length: 5 }, (_, i) => site(`site${i}.example`, 1000 - i));
    answers.read_apps_by_time_last_n_days = () =>
      Array.from({ length: 4 }, (_, i) => topApp(`c:\\app${i}.exe`, `App${i}`, 500 - i));
    await renderDone();

    const list = screen.getByRole('region', { name: 'Your biggest time sinks' });
    expect(within(list).getAllByRole('listitem')).toHaveLength(8);
    await click(within(list).getByRole('button', { name: 'View all 9' }));
    expect(within(list).getAllByRole('listitem')).toHaveLength(9);
    await click(within(list).getByRole('button', { name: 'Show less' }));
    expect(within(list).getAllByRole('listitem')).toHaveLength(8);
  });
});
