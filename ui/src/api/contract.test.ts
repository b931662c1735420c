// Checks every command function against the manifest the backend prints from its own
// command table: the command name, the exact set of argument keys, and that each value
// sent has the declared type. Also checks how each one behaves outside the shell, and
// that the answer types, the records they name (key by key) and the events agree.

import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { STALE_READS } from './changes';
import * as events from './events';
import type {
  App,
  AppIconResult,
  AppTime,
  BackfillResult,
  BlockedWebsite,
  BrowserDomainVisit,
  BrowserVisits,
  ContextAction,
  ContextCondition,
  ContextRule,
  DailyLimitExtraResult,
  DailySeconds,
  DataChanged,
  DailyTimeBreakdown,
  FaviconResult,
  FiredRule,
  FocusProfile,
  FocusSession,
  FocusStreak,
  HistoryReadError,
  InstalledApp,
  LimitHit,
  Schedule,
  SiteSummary,
  SiteTime,
  UpdateProgress,
  UsageRecord,
  UsageTick,
  VisitStreak,
  WebsiteSuggestion,
} from './types';

type CommandsModule = typeof import('./commands');

interface ManifestArg {
  key: string;
  type: string;
}
interface ManifestCommand {
  name: string;
  args: ManifestArg[];
  runs: string;
  result: string;
}
interface ManifestRecord {
  name: string;
  fields: { key: string; type: string }[];
}
interface ManifestEvent {
  name: string;
  payload: string;
}
interface Manifest {
  commands: ManifestCommand[];
  records: ManifestRecord[];
  events: ManifestEvent[];
  /** The names the data-changed event gives the kinds of stored data. */
  change_kinds: string[];
}

// The one the default build folder writes (scripts/build), unless told otherwise.
const DEFAULT_MANIFEST = resolve(import.meta.dirname, '../../../build/command-manifest.json');
const manifestPath = process.env.QUORVEL_COMMAND_MANIFEST || DEFAULT_MANIFEST;

function readManifest(): Manifest {
  if (!existsSync(manifestPath)) {
    throw new Error(
      `command manifest not found at ${manifestPath}: build the command_manifest target or set QUORVEL_COMMAND_MANIFEST`,
    );
  }
  return JSON.parse(readFileSync(manifestPath, 'utf8')) as Manifest;
}

function loadManifest(): Map<string, ManifestCommand> {
  return new Map(readManifest().commands.map((c) => [c.name, c]));
}

// Does `value` fit the manifest's type name? An unknown type name fails loudly so the
// table below gets taught it.
function fitsType(type: string, value: unknown): boolean {
  if (type.startsWith('optional ')) return value === null || fitsType(type.slice('optional '.length), value);
  switch (type) {
    case 'integer':
      return Number.isInteger(value);
    case 'text':
      return typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'list of texts':
      return Array.isArray(value) && value.every((v) => typeof v === 'string');
    case 'ContextCondition':
    case 'ContextAction':
      return typeof value === 'object' && value !== null && typeof (value as { type?: unknown }).type === 'string';
    default:
      throw new Error(`manifest type "${type}" is unknown to this test`);
  }
}

const profile = {
  name: 'Deep work',
  description: null,
  mode: 'deep' as const,
  duration_minutes: 50,
  break_minutes: 10,
  cycles: 2,
  blocked_app_ids_json: '[1,2]',
  blocked_sites_json: '["news.example"]',
  apply_blocks: true,
};
const rule = {
  name: 'Quiet chat',
  is_active: true,
  condition: { type: 'focus_mode_active' as const },
  action: { type: 'add_app_block' as const, app_id: 3 },
};

// Every exported function with a call of it and the command it must reach. A function
// may appear more than once to cover optional values both absent and present.
const CALLS: [fn: keyof CommandsModule, call: (api: CommandsModule) => unknown, command: string][] = [
  ['listApps', (a) => a.listApps(), 'list_apps'],
  ['backfillOnboardingData', (a) => a.backfillOnboardingData(), 'backfill_onboarding_data'],
  ['listFocusSessions', (a) => a.listFocusSessions(), 'list_focus_sessions'],
  ['getFocusStreak', (a) => a.getFocusStreak(), 'get_focus_streak'],
  ['getVisitStreak', (a) => a.getVisitStreak(), 'get_visit_streak'],
  ['listSchedules', (a) => a.listSchedules(), 'list_schedules'],
  ['listLiveSchedules', (a) => a.listLiveSchedules(), 'list_live_schedules'],
  ['getAutostartEnabled', (a) => a.getAutostartEnabled(), 'get_autostart_enabled'],
  ['getAddressBarReading', (a) => a.getAddressBarReading(), 'get_address_bar_reading'],
  ['listBlockedWebsites', (a) => a.listBlockedWebsites(), 'list_blocked_websites'],
  ['listFocusProfiles', (a) => a.listFocusProfiles(), 'list_focus_profiles'],
  ['listContextRules', (a) => a.listContextRules(), 'list_context_rules'],
  ['evaluateContextRulesNow', (a) => a.evaluateContextRulesNow(), 'evaluate_context_rules_now'],
  ['getDndEnabled', (a) => a.getDndEnabled(), 'get_dnd_enabled'],
  ['scanInstalledApps', (a) => a.scanInstalledApps(), 'scan_installed_apps'],
  ['getExtensionStatus', (a) => a.getExtensionStatus(), 'get_extension_status'],
  ['getBrowserExtensionFolders', (a) => a.getBrowserExtensionFolders(), 'get_browser_extension_folders'],
  ['openBrowserExtensionFolder', (a) => a.openBrowserExtensionFolder('chromium'), 'open_browser_extension_folder'],
  ['openBrowserExtensionFolder', (a) => a.openBrowserExtensionFolder('firefox'), 'open_browser_extension_folder'],
  ['getExtensionSetup', (a) => a.getExtensionSetup(), 'get_extension_setup'],
  ['getTodayWebsiteVisits', (a) => a.getTodayWebsiteVisits(), 'get_today_website_visits'],
  ['readUserAssist', (a) => a.readUserAssist(), 'read_user_assist'],
  ['readVisitsAll', (a) => a.readVisitsAll(), 'read_visits_all'],
  ['totalSiteSecondsToday', (a) => a.totalSiteSecondsToday(), 'total_site_seconds_today'],
  ['getWebsiteSuggestion', (a) => a.getWebsiteSuggestion(), 'get_website_suggestion'],
  ['checkForUpdate', (a) => a.checkForUpdate(), 'check_for_update'],
  ['getAppVersion', (a) => a.getAppVersion(), 'get_app_version'],
  ['installUpdate', (a) => a.installUpdate(), 'install_update'],
  ['quitApp', (a) => a.quitApp(), 'quit_app'],
  ['factoryReset', (a) => a.factoryReset(), 'factory_reset'],
  ['updateAppBlockMode', (a) => a.updateAppBlockMode(4, 'hard'), 'update_app_block_mode'],
  [
    'updateAppBlockSchedule',
    (a) => a.updateAppBlockSchedule({ id: 4, minutes: null, daysOfWeek: 31, warningMinutes: 5 }),
    'update_app_block_schedule',
  ],
  [
    'updateAppBlockSchedule',
    (a) => a.updateAppBlockSchedule({ id: 4, minutes: 90, daysOfWeek: 127, warningMinutes: 1 }),
    'update_app_block_schedule',
  ],
  ['addManualApp', (a) => a.addManualApp('c:\\tools\\app.exe', 'App'), 'add_manual_app'],
  [
    'saveAppLimit',
    (a) => a.saveAppLimit({ id: 4 }, { minutes: 90, daysOfWeek: 31, warningMinutes: 10, blockMode: 'hard' }),
    'save_app_limit',
  ],
  [
    'saveAppLimit',
    (a) => a.saveAppLimit({ bundleId: 'c:\\tools\\app.exe', displayName: 'App', category: 'games' }, { minutes: null }),
    'save_app_limit',
  ],
  ['addDailyLimitExtra', (a) => a.addDailyLimitExtra(4, 15), 'add_daily_limit_extra'],
  ['cancelPendingHardKill', (a) => a.cancelPendingHardKill(4), 'cancel_pending_hard_kill'],
  ['updateAppCategory', (a) => a.updateAppCategory(4, 'social'), 'update_app_category'],
  ['usageForDate', (a) => a.usageForDate('2026-03-01'), 'usage_for_date'],
  ['getTopAppsToday', (a) => a.getTopAppsToday(5), 'get_top_apps_today'],
  [
    'totalForegroundSecondsForDate',
    (a) => a.totalForegroundSecondsForDate('2026-03-01'),
    'total_foreground_seconds_for_date',
  ],
  [
    'insertFocusSession',
    (a) =>
      a.insertFocusSession({
        startedAt: '2026-03-01T09:00:00.000Z',
        durationSeconds: 0,
        sessionType: 'Pomodoro',
        completed: false,
      }),
    'insert_focus_session',
  ],
  [
    'insertFocusSession',
    (a) =>
      a.insertFocusSession({
        startedAt: '2026-03-01T09:00:00.000Z',
        endedAt: '2026-03-01T09:25:00.000Z',
        durationSeconds: 1500,
        sessionType: 'Break',
        completed: true,
        profileId: 2,
        mode: 'break',
      }),
    'insert_focus_session',
  ],
  [
    'completeFocusSession',
    (a) => a.completeFocusSession({ id: 9, endedAt: '2026-03-01T09:25:00.000Z', durationSeconds: 1500, completed: true }),
    'complete_focus_session',
  ],
  [
    'insertSchedule',
    (a) => a.insertSchedule('Evenings', true, 31, 1200, 1380, null, null, null),
    'insert_schedule',
  ],
  [
    'insertSchedule',
    (a) => a.insertSchedule('Exams', false, 127, 1380, 60, '[1,2]', '2026-03-01', '2026-03-14'),
    'insert_schedule',
  ],
  ['deleteSchedule', (a) => a.deleteSchedule(3), 'delete_schedule'],
  ['updateScheduleEnabled', (a) => a.updateScheduleEnabled(3, false), 'update_schedule_enabled'],
  ['getSetting', (a) => a.getSetting('user_name'), 'get_setting'],
  ['setSetting', (a) => a.setSetting('user_name', 'Ada'), 'set_setting'],
  ['setAutostartEnabled', (a) => a.setAutostartEnabled(true), 'set_autostart_enabled'],
  ['setAddressBarReading', (a) => a.setAddressBarReading(false), 'set_address_bar_reading'],
  ['addBlockedWebsite', (a) => a.addBlockedWebsite('news.example'), 'add_blocked_website'],
  ['deleteBlockedWebsite', (a) => a.deleteBlockedWebsite(7), 'delete_blocked_website'],
  ['insertFocusProfile', (a) => a.insertFocusProfile(profile), 'insert_focus_profile'],
  [
    'updateFocusProfile',
    (a) => a.updateFocusProfile(2, { ...profile, description: 'Mornings only' }),
    'update_focus_profile',
  ],
  ['deleteFocusProfile', (a) => a.deleteFocusProfile(2), 'delete_focus_profile'],
  ['touchFocusProfile', (a) => a.touchFocusProfile(2), 'touch_focus_profile'],
  [
    'updateFocusProfile',
    (a) => a.updateFocusProfile(2, { ...profile, locked: true }),
    'update_focus_profile',
  ],
  ['startFocusBlock', (a) => a.startFocusBlock(2), 'start_focus_block'],
  ['startFocusTimer', (a) => a.startFocusTimer(1500, '25 min'), 'start_focus_timer'],
  ['focusBlockPhase', (a) => a.focusBlockPhase('break', 1), 'focus_block_phase'],
  ['pauseFocusBlock', (a) => a.pauseFocusBlock(), 'pause_focus_block'],
  ['resumeFocusBlock', (a) => a.resumeFocusBlock(), 'resume_focus_block'],
  ['extendFocusBlock', (a) => a.extendFocusBlock(300), 'extend_focus_block'],
  ['endFocusBlock', (a) => a.endFocusBlock(), 'end_focus_block'],
  ['getFocusBlock', (a) => a.getFocusBlock(), 'get_focus_block'],
  ['listLocks', (a) => a.listLocks(), 'list_locks'],
  ['insertContextRule', (a) => a.insertContextRule(rule), 'insert_context_rule'],
  [
    'updateContextRule',
    (a) =>
      a.updateContextRule(6, {
        ...rule,
        condition: { type: 'app_in_focus', bundle_id: 'c:\\games\\game.exe' },
        action: { type: 'pause_all_blocks', pause_duration_minutes: 30 },
      }),
    'update_context_rule',
  ],
  ['deleteContextRule', (a) => a.deleteContextRule(6), 'delete_context_rule'],
  ['setDndEnabled', (a) => a.setDndEnabled(true), 'set_dnd_enabled'],
  ['setWindowsFocusAssist', (a) => a.setWindowsFocusAssist(false), 'set_windows_focus_assist'],
  [
    'appIconDataUrlCandidates',
    (a) => a.appIconDataUrlCandidates(['', 'c:\\tools\\app.exe', 42, 'c:\\tools\\app.ico']),
    'app_icon_data_url_candidates',
  ],
  ['killProcessByPath', (a) => a.killProcessByPath('c:\\games\\game.exe'), 'kill_process_by_path'],
  ['focusMainWindow', (a) => a.focusMainWindow(), 'focus_main_window'],
  ['openUrl', (a) => a.openUrl('https://example.com/'), 'open_url'],
  ['setWindowTheme', (a) => a.setWindowTheme('dark'), 'set_window_theme'],
  ['setWindowTheme', (a) => a.setWindowTheme(null), 'set_window_theme'],
  ['openExtensionInstallUrl', (a) => a.openExtensionInstallUrl(), 'open_url'],
  ['applyWebsiteBlocklist', (a) => a.applyWebsiteBlocklist(['a.example', 'b.example']), 'apply_website_blocklist'],
  ['applyStoredWebsiteBlocklist', (a) => a.applyStoredWebsiteBlocklist(), 'apply_stored_blocklist'],
  [
    'unblockBlockedSiteTemporarily',
    (a) => a.unblockBlockedSiteTemporarily('news.example', 15),
    'unblock_blocked_site_temporarily',
  ],
  [
    'blockBlockedSiteTemporarily',
    (a) => a.blockBlockedSiteTemporarily('news.example', 60),
    'block_blocked_site_temporarily',
  ],
  [
    'blockBlockedSiteTemporarily',
    (a) => a.blockBlockedSiteTemporarily('news.example', 60, true),
    'block_blocked_site_temporarily',
  ],
  ['readAppsByTimeLastNDays', (a) => a.readAppsByTimeLastNDays(7), 'read_apps_by_time_last_n_days'],
  ['lookupFavicons', (a) => a.lookupFavicons(['news.example']), 'lookup_favicons'],
  ['fetchFavicon', (a) => a.fetchFavicon('news.example'), 'fetch_favicon'],
  ['lookupAppIcons', (a) => a.lookupAppIcons(['app.exe']), 'lookup_app_icons'],
  [
    'readDailyTimeBreakdownLastNDays',
    (a) => a.readDailyTimeBreakdownLastNDays(30),
    'read_daily_time_breakdown_last_n_days',
  ],
  [
    'getDailyForegroundSeconds',
    (a) => a.getDailyForegroundSeconds('2026-01-01', '2026-03-31'),
    'get_daily_foreground_seconds',
  ],
  ['getTodaySitesByTime', (a) => a.getTodaySitesByTime(20), 'get_today_sites_by_time'],
  [
    'getRecentSitesByTime',
    (a) => a.getRecentSitesByTime('2026-03-31', '2026-03-01', 50),
    'get_recent_sites_by_time',
  ],
  ['readSitesByTimeLastNDays', (a) => a.readSitesByTimeLastNDays(7), 'read_sites_by_time_last_n_days'],
  ['dismissWebsiteSuggestion', (a) => a.dismissWebsiteSuggestion('news.example', 'snooze'), 'dismiss_website_suggestion'],
  ['getMonitorStatus', (a) => a.getMonitorStatus(), 'get_monitor_status'],
];

async function loadCommands(): Promise<CommandsModule> {
  vi.resetModules();
  return import('./commands');
}

describe('command functions against the backend manifest', () => {
  let manifest: Map<string, ManifestCommand>;
  let shell: FakeShell;
  let api: CommandsModule;

  beforeAll(() => {
    manifest = loadManifest();
  });

  beforeEach(async () => {
    shell = installFakeShell();
    api = await loadCommands();
  });

  afterEach(() => {
    removeFakeShell();
  });

  it.each(CALLS)('%s sends its command with the declared argument keys (case %#)', async (_fn, call, command) => {
    await call(api);
    expect(shell.calls).toHaveLength(1);
    const sent = shell.calls[0]!;
    expect(sent.cmd).toBe(command);

    const entry = manifest.get(sent.cmd);
    expect(entry, `${sent.cmd} is not in the backend's command table`).toBeDefined();
    const args = sent.args ?? {};
    expect(Object.keys(args).sort()).toEqual(entry!.args.map((a) => a.key).sort());
    for (const { key, type } of entry!.args) {
      expect(fitsType(type, args[key]), `${key} = ${JSON.stringify(args[key])} is not a ${type}`).toBe(true);
    }
  });

  it('lists every exported function of the command module', () => {
    const exported = Object.entries(api)
      .filter(([, value]) => typeof value === 'function')
      .map(([name]) => name)
      .sort();
    const covered = [...new Set(CALLS.map(([fn]) => fn))].sort();
    expect(covered).toEqual(exported);
  });

  it('reaches every command of the backend and no other', () => {
    const reached = new Set(CALLS.map(([, , command]) => command));
    const missingFunctions = [...manifest.keys()].filter((name) => !reached.has(name));
    const unknownCommands = [...reached].filter((name) => !manifest.has(name));
    expect({ missingFunctions, unknownCommands }).toEqual({ missingFunctions: [], unknownCommands: [] });
  });

  it('sends insertFocusProfile with a null description and every other key in camelCase', async () => {
    await api.insertFocusProfile(profile);
    expect(shell.calls[0]!.args).toEqual({
      name: 'Deep work',
      description: null,
      mode: 'deep',
      durationMinutes: 50,
      breakMinutes: 10,
      cycles: 2,
      blockedAppIdsJson: '[1,2]',
      blockedSitesJson: '["news.example"]',
      applyBlocks: true,
      locked: false,
    });
  });

  it('sends the missing parts of a new focus session as null', async () => {
    await api.insertFocusSession({ startedAt: 's', durationSeconds: 0, sessionType: 'Pomodoro', completed: false });
    expect(shell.calls[0]!.args).toEqual({
      startedAt: 's',
      endedAt: null,
      durationSeconds: 0,
      sessionType: 'Pomodoro',
      completed: false,
      profileId: null,
      mode: null,
    });
  });

  it('sends saveAppLimit with the owner it was given and null for everything left out', async () => {
    await api.saveAppLimit({ id: 4 }, { minutes: null });
    await api.saveAppLimit(
      { bundleId: '/usr/bin/gimp', displayName: 'GIMP' },
      { minutes: 30, daysOfWeek: 31, warningMinutes: 2, blockMode: 'soft' },
    );
    const none = { id: null, bundleId: null, displayName: null, category: null };
    expect(shell.calls.map((c) => c.args)).toEqual([
      { ...none, id: 4, minutes: null, daysOfWeek: null, warningMinutes: null, blockMode: null },
      { ...none, bundleId: '/usr/bin/gimp', displayName: 'GIMP', minutes: 30, daysOfWeek: 31, warningMinutes: 2, blockMode: 'soft' },
    ]);
  });

  it('passes context rule conditions and actions through unchanged', async () => {
    const condition = { type: 'schedule_active' as const, schedule_id: 8 };
    const action = { type: 'remove_site_block' as const, domain: 'news.example' };
    await api.updateContextRule(6, { name: 'r', is_active: false, condition, action });
    expect(shell.calls[0]!.args).toEqual({ id: 6, name: 'r', isActive: false, condition, action });
  });

  it('sends only the non-empty icon paths, and nothing at all when none is left', async () => {
    shell.answer = () => 'data:image/png;base64,AAAA';
    await expect(api.appIconDataUrlCandidates(['', 'a.exe', null, 'b.ico'])).resolves.toBe('data:image/png;base64,AAAA');
    expect(shell.calls[0]!.args).toEqual({ paths: ['a.exe', 'b.ico'] });

    shell.calls.length = 0;
    await expect(api.appIconDataUrlCandidates(['', ''])).resolves.toBeNull();
    await expect(api.appIconDataUrlCandidates([])).resolves.toBeNull();
    expect(shell.calls).toEqual([]);
  });

  it('opens the extension store page through open_url', async () => {
    await api.openExtensionInstallUrl();
    expect(shell.calls[0]).toEqual({ cmd: 'open_url', args: { url: api.EXTENSION_CWS_URL } });
    expect(api.EXTENSION_CWS_URL).toMatch(/^https:\/\//);
  });

  it('hands back the backend error text unchanged', async () => {
    shell.answer = () => {
      throw 'invalid args `id` for command `delete_schedule`: expected i64';
    };
    await expect(api.deleteSchedule(1)).rejects.toBe('invalid args `id` for command `delete_schedule`: expected i64');
  });

  it('only logs a failure of focusMainWindow', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.answer = () => {
      throw 'no window';
    };
    expect(api.focusMainWindow()).toBeUndefined();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[focusMainWindow] failed:', 'no window'));
  });

  it('resolves open_url and set_window_theme with nothing', async () => {
    shell.answer = () => null;
    await expect(api.openUrl('https://example.com/')).resolves.toBeUndefined();
    await expect(api.setWindowTheme('light')).resolves.toBeUndefined();
  });
});

describe('command functions outside the shell', () => {
  let api: CommandsModule;

  beforeEach(async () => {
    removeFakeShell();
    api = await loadCommands();
  });

  it.each(CALLS)('%s answers null after one [api] warning (%#)', async (fn, call, command) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const result = await call(api);
    const expected = ['focusMainWindow', 'openUrl', 'setWindowTheme', 'openExtensionInstallUrl'].includes(fn)
      ? undefined
      : null;
    expect(result).toBe(expected);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(1));
    const text = String(warn.mock.calls[0]![0]);
    expect(text).toContain('[api]');
    expect(text).toContain(command);
    expect(text).toContain('null');
  });
});

// ---- answer types, records and events ----

// The manifest's name for the type of one field of a TS interface: "text", "integer",
// "boolean", a tagged value's name, a nested record's name, "T[]", "T | null" for a
// null value and "T | absent" for a key that may be missing.
type TypeName<T> = [T] extends [string]
  ? 'text'
  : [T] extends [number]
    ? 'integer'
    : [T] extends [boolean]
      ? 'boolean'
      : [T] extends [ContextCondition]
        ? 'ContextCondition'
        : [T] extends [ContextAction]
          ? 'ContextAction'
          : [T] extends [readonly (infer E)[]]
            ? `${TypeName<E>}[]`
            : [T] extends [object]
              ? string
              : never;
type FieldType<T> = undefined extends T
  ? `${TypeName<Exclude<T, undefined>>} | absent`
  : null extends T
    ? `${TypeName<Exclude<T, null>>} | null`
    : TypeName<T>;
// Every key of T, no other, each with the type name its TS type calls for.
type Shape<T> = { [K in keyof T]-?: FieldType<T[K]> };
const shape = <T>(fields: Shape<T>): Record<string, string> => fields;

// Each TS record type with its keys in the order the backend writes them. The compiler
// holds each entry to its interface; the test below holds it to the backend's record.
const RECORDS: Record<string, Record<string, string>> = {
  App: shape<App>({
    id: 'integer',
    bundle_id: 'text',
    display_name: 'text',
    category: 'text',
    daily_limit_minutes: 'integer | null',
    block_mode: 'text',
    daily_limit_extra_minutes: 'integer',
    daily_limit_extra_date: 'text | null',
    block_days_of_week: 'integer',
    block_warning_minutes: 'integer',
  }),
  DailyLimitExtraResult: shape<DailyLimitExtraResult>({ new_extra: 'integer', capped: 'boolean' }),
  UsageRecord: shape<UsageRecord>({ app_id: 'integer', date: 'text', seconds: 'integer' }),
  AppTime: shape<AppTime>({ bundle_id: 'text', display_name: 'text', seconds: 'integer', is_tracked: 'boolean' }),
  DailySeconds: shape<DailySeconds>({ date: 'text', seconds: 'integer' }),
  DailyTimeBreakdown: shape<DailyTimeBreakdown>({ date: 'text', site_seconds: 'integer', app_seconds: 'integer' }),
  UsageTick: shape<UsageTick>({
    date: 'text',
    total_today_seconds: 'integer',
    current_app_exe: 'text | null',
    current_app_name: 'text | null',
    current_app_seconds_today: 'integer',
    generated_at: 'integer',
  }),
  LimitHit: shape<LimitHit>({
    app_id: 'integer',
    bundle_id: 'text',
    seconds_used: 'integer',
    limit_minutes: 'integer',
    display_name: 'text',
    schedule_id: 'integer | absent',
    schedule_name: 'text | absent',
    focus_name: 'text | absent',
    locked_until_ms: 'integer | absent',
  }),
  FocusProfile: shape<FocusProfile>({
    id: 'integer',
    name: 'text',
    description: 'text | null',
    mode: 'text',
    duration_minutes: 'integer',
    break_minutes: 'integer',
    cycles: 'integer',
    blocked_app_ids_json: 'text',
    blocked_sites_json: 'text',
    apply_blocks: 'boolean',
    created_at: 'text',
    last_used_at: 'text | null',
    locked: 'boolean',
  }),
  FocusSession: shape<FocusSession>({
    id: 'integer',
    started_at: 'text',
    ended_at: 'text | null',
    duration_seconds: 'integer',
    session_type: 'text',
    completed: 'boolean',
    profile_id: 'integer | null',
    mode: 'text | null',
  }),
  VisitStreak: shape<VisitStreak>({ days: 'integer', longest_days: 'integer', last_visit_date: 'text | null' }),
  FocusStreak: shape<FocusStreak>({ days: 'integer', last_session_date: 'text | null' }),
  Schedule: shape<Schedule>({
    id: 'integer',
    name: 'text',
    enabled: 'boolean',
    days_of_week: 'integer',
    start_minutes: 'integer',
    end_minutes: 'integer',
    app_ids_json: 'text',
    start_date: 'text | null',
    end_date: 'text | null',
  }),
  BlockedWebsite: shape<BlockedWebsite>({ id: 'integer', domain: 'text', added_at: 'text', unblocked_until: 'integer | null' }),
  SiteTime: shape<SiteTime>({ date: 'text', domain: 'text', seconds: 'integer', last_seen_at: 'text' }),
  SiteSummary: shape<SiteSummary>({
    domain: 'text',
    total_seconds: 'integer',
    today_seconds: 'integer',
    days_active: 'integer',
    last_date: 'text',
    last_seen_at: 'text',
  }),
  WebsiteSuggestion: shape<WebsiteSuggestion>({
    domain: 'text',
    visit_count: 'integer',
    last_visit_at: 'text',
    browsers: 'text[]',
    kind: 'text',
  }),
  ContextRule: shape<ContextRule>({
    id: 'integer',
    name: 'text',
    is_active: 'boolean',
    condition: 'ContextCondition',
    action: 'ContextAction',
    last_applied_at: 'text | null',
    created_at: 'text',
  }),
  FiredRule: shape<FiredRule>({ rule_id: 'integer', rule_name: 'text', action_type: 'text', target: 'text | null' }),
  BrowserDomainVisit: shape<BrowserDomainVisit>({
    domain: 'text',
    visit_count: 'integer',
    last_visit_at: 'text',
    browser: 'text',
  }),
  HistoryReadError: shape<HistoryReadError>({ browser: 'text', path: 'text', reason: 'text' }),
  BrowserVisits: shape<BrowserVisits>({ visits: 'BrowserDomainVisit[]', errors: 'HistoryReadError[]' }),
  InstalledApp: shape<InstalledApp>({
    display_name: 'text',
    publisher: 'text',
    install_location: 'text',
    display_icon: 'text',
    kind: 'text',
  }),
  BackfillResult: shape<BackfillResult>({ apps_inserted: 'integer', usage_rows_upserted: 'integer', apps_skipped: 'integer' }),
  AppIconResult: shape<AppIconResult>({ name: 'text', data_url: 'text', width: 'integer', height: 'integer' }),
  FaviconResult: shape<FaviconResult>({ domain: 'text', data_url: 'text', width: 'integer', height: 'integer' }),
  UpdateProgress: shape<UpdateProgress>({ downloaded: 'integer', total: 'integer | null' }),
  DataChanged: shape<DataChanged>({ seq: 'integer', kinds: 'text[]' }),
};

// The manifest's name of a TS type as the command and event modules spell it.
function manifestTypeOf(ts: string): string {
  return ts
    .split('|')
    .map((part) => {
      const t = part.trim();
      const list = t.endsWith('[]');
      const base = list ? t.slice(0, -2) : t;
      const named = { string: 'text', number: 'integer', boolean: 'boolean', null: 'null', unknown: 'any' }[base] ?? base;
      return list ? `${named}[]` : named;
    })
    .join(' | ');
}

const apiSource = (file: string) => readFileSync(resolve(import.meta.dirname, file), 'utf8');

describe('answer types, records and events against the backend manifest', () => {
  let manifest: Manifest;

  beforeAll(() => {
    manifest = readManifest();
  });

  it('describes each record with the keys and types of its TS interface, in order', () => {
    const backend = Object.fromEntries(
      manifest.records.map((r) => [r.name, r.fields.map((f) => `${f.key}: ${f.type}`)]),
    );
    const ours = Object.fromEntries(
      Object.entries(RECORDS).map(([name, fields]) => [name, Object.entries(fields).map(([k, t]) => `${k}: ${t}`)]),
    );
    expect(ours).toEqual(backend);
  });

  it('gives each command the answer type its function expects', () => {
    // invokeCommand<T>('name'...) in the command module; answers the backend cannot
    // name yet ("any") are left to the per-command tests.
    const declared = new Map<string, string>();
    for (const m of apiSource('commands.ts').matchAll(/invokeCommand<([^>]+)>\(\s*'(\w+)'/g)) {
      declared.set(m[2]!, manifestTypeOf(m[1]!));
    }
    const mismatches = manifest.commands
      .filter((c) => c.result !== 'any' && declared.has(c.name) && declared.get(c.name) !== c.result)
      .map((c) => `${c.name}: page expects ${declared.get(c.name)}, backend answers ${c.result}`);
    expect(mismatches).toEqual([]);
    expect(declared.size).toBeGreaterThan(0);
  });

  it('knows which reads each kind of change makes stale for exactly the kinds the backend names', () => {
    const backend = manifest.change_kinds;
    expect(Array.isArray(backend) && backend.length > 0, 'the manifest names no change kinds').toBe(true);
    const ours = Object.keys(STALE_READS);
    expect({
      unknownToBackend: ours.filter((kind) => !backend.includes(kind)),
      missingHere: backend.filter((kind) => !ours.includes(kind)),
    }).toEqual({ unknownToBackend: [], missingHere: [] });
  });

  it('listens only to events the backend sends, with the payload it sends', () => {
    const backend = new Map(manifest.events.map((e) => [e.name, e.payload]));
    const names = Object.entries(events)
      .filter(([key]) => key.startsWith('EVENT_'))
      .map(([, value]) => value as string);
    // The tray's events are heard by the shell component itself.
    for (const m of readFileSync(resolve(import.meta.dirname, '../shell/AppRoot.tsx'), 'utf8').matchAll(
      /'(quorvel:\/\/[^']+)'/g,
    )) {
      names.push(m[1]!);
    }
    expect(names.filter((n) => !backend.has(n))).toEqual([]);

    const constants = Object.fromEntries(Object.entries(events).filter(([key]) => key.startsWith('EVENT_')));
    const payloads = [...apiSource('events.ts').matchAll(/listenEvent<(\w+)>\((EVENT_\w+)/g)].map((m) => {
      const name = constants[m[2]!] as string;
      return `${name}: ${manifestTypeOf(m[1]!)}`;
    });
    expect(payloads.length).toBeGreaterThan(0);
    expect(payloads).toEqual(payloads.map((p) => `${p.split(': ')[0]}: ${backend.get(p.split(': ')[0]!)}`));
  });
});
