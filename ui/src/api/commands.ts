// One function per backend command. Each fixes the command's name and builds the exact
// argument object the command takes (camelCase keys, nothing else). Outside the shell
// every one resolves with null.

import { invokeCommand } from './bridge';
import type {
  App,
  AppBlockSchedule,
  AppIconResult,
  AppLimitInput,
  AppTime,
  BackfillResult,
  BlockMode,
  BlockedWebsite,
  BrowserExtensionFolders,
  BrowserVisits,
  ContextRule,
  ContextRuleInput,
  DailyLimitExtraResult,
  DailySeconds,
  DailyTimeBreakdown,
  DismissKind,
  ExtensionBrowser,
  ExtensionSetup,
  FaviconResult,
  FiredRule,
  FocusBlockPhase,
  FocusBlockView,
  FocusProfile,
  FocusProfileInput,
  FocusSession,
  FocusSessionCompletion,
  FocusStreak,
  InstalledApp,
  LimitOwner,
  LockInForce,
  NewFocusSession,
  Schedule,
  SiteSummary,
  SiteTime,
  UpdateCheck,
  UsageRecord,
  UserAssistEntry,
  VisitStreak,
  WebsiteSuggestion,
  WindowTheme,
} from './types';

/** The companion browser extension's page in the extension store. */
export const EXTENSION_CWS_URL = 'https://chromewebstore.google.com/search/Quorvel';

// ---- apps and limits ----

export const listApps = () => invokeCommand<App[]>('list_apps');

export const addManualApp = (bundleId: string, displayName: string) =>
  invokeCommand<App>('add_manual_app', { bundleId, displayName });

export const updateAppBlockMode = (id: number, mode: BlockMode) =>
  invokeCommand<null>('update_app_block_mode', { id, mode });

export const updateAppBlockSchedule = (schedule: AppBlockSchedule) =>
  invokeCommand<null>('update_app_block_schedule', {
    id: schedule.id,
    minutes: schedule.minutes,
    daysOfWeek: schedule.daysOfWeek,
    warningMinutes: schedule.warningMinutes,
  });

/** Tracks the program when needed and stores the whole limit in one transaction; answers the saved app. */
export const saveAppLimit = (owner: LimitOwner, limit: AppLimitInput) => {
  const tracked = 'id' in owner ? owner : null;
  const program = 'id' in owner ? null : owner;
  return invokeCommand<App>('save_app_limit', {
    id: tracked?.id ?? null,
    bundleId: program?.bundleId ?? null,
    displayName: program?.displayName ?? null,
    category: program?.category ?? null,
    minutes: limit.minutes,
    daysOfWeek: limit.daysOfWeek ?? null,
    warningMinutes: limit.warningMinutes ?? null,
    blockMode: limit.blockMode ?? null,
  });
};

export const updateAppCategory = (id: number, category: string) =>
  invokeCommand<null>('update_app_category', { id, category });

export const addDailyLimitExtra = (id: number, minutes: number) =>
  invokeCommand<DailyLimitExtraResult>('add_daily_limit_extra', { id, minutes });

export const cancelPendingHardKill = (appId: number) =>
  invokeCommand<boolean>('cancel_pending_hard_kill', { appId });

export const killProcessByPath = (path: string) => invokeCommand<number>('kill_process_by_path', { path });

// ---- usage ----

export const usageForDate = (date: string) => invokeCommand<UsageRecord[]>('usage_for_date', { date });

export const getTopAppsToday = (limit: number) => invokeCommand<AppTime[]>('get_top_apps_today', { limit });

export const totalForegroundSecondsForDate = (date: string) =>
  invokeCommand<number>('total_foreground_seconds_for_date', { date });

export const readAppsByTimeLastNDays = (nDays: number) =>
  invokeCommand<AppTime[]>('read_apps_by_time_last_n_days', { nDays });

export const readDailyTimeBreakdownLastNDays = (nDays: number) =>
  invokeCommand<DailyTimeBreakdown[]>('read_daily_time_breakdown_last_n_days', { nDays });

/** Dates as "YYYY-MM-DD". */
export const getDailyForegroundSeconds = (startDate: string, endDate: string) =>
  invokeCommand<DailySeconds[]>('get_daily_foreground_seconds', { startDate, endDate });

export const getVisitStreak = () => invokeCommand<VisitStreak>('get_visit_streak');

export const readUserAssist = () => invokeCommand<UserAssistEntry[]>('read_user_assist');

// ---- focus ----

export const listFocusSessions = () => invokeCommand<FocusSession[]>('list_focus_sessions');

export const getFocusStreak = () => invokeCommand<FocusStreak>('get_focus_streak');

export const insertFocusSession = (session: NewFocusSession) =>
  invokeCommand<FocusSession>('insert_focus_session', {
    startedAt: session.startedAt,
    endedAt: session.endedAt ?? null,
    durationSeconds: session.durationSeconds,
    sessionType: session.sessionType,
    completed: session.completed,
    profileId: session.profileId ?? null,
    mode: session.mode ?? null,
  });

export const completeFocusSession = (session: FocusSessionCompletion) =>
  invokeCommand<FocusSession>('complete_focus_session', {
    id: session.id,
    endedAt: session.endedAt,
    durationSeconds: session.durationSeconds,
    completed: session.completed,
  });

export const listFocusProfiles = () => invokeCommand<FocusProfile[]>('list_focus_profiles');

function focusProfileArgs(profile: FocusProfileInput) {
  return {
    name: profile.name,
    description: profile.description ?? null,
    mode: profile.mode,
    durationMinutes: profile.duration_minutes,
    breakMinutes: profile.break_minutes,
    cycles: profile.cycles,
    blockedAppIdsJson: profile.blocked_app_ids_json,
    blockedSitesJson: profile.blocked_sites_json,
    applyBlocks: profile.apply_blocks,
    locked: profile.locked ?? false,
  };
}

export const insertFocusProfile = (profile: FocusProfileInput) =>
  invokeCommand<FocusProfile>('insert_focus_profile', focusProfileArgs(profile));

export const updateFocusProfile = (id: number, profile: FocusProfileInput) =>
  invokeCommand<FocusProfile>('update_focus_profile', { id, ...focusProfileArgs(profile) });

export const deleteFocusProfile = (id: number) => invokeCommand<null>('delete_focus_profile', { id });

export const touchFocusProfile = (id: number) => invokeCommand<null>('touch_focus_profile', { id });

// ---- the running focus session (null: none runs) ----
// Each edge is taken at the backend's clock; the answer is the session as it stands.

export const startFocusBlock = (profileId: number) =>
  invokeCommand<FocusBlockView | null>('start_focus_block', { profileId });

/** A plain timer of one focus phase, from no profile; its rows say `sessionType`. */
export const startFocusTimer = (seconds: number, sessionType: string) =>
  invokeCommand<FocusBlockView | null>('start_focus_timer', { seconds, sessionType });

/** The page's startBreak / startNextFocus: asks for that phase now; the backend's clock decides. */
export const focusBlockPhase = (phase: FocusBlockPhase, cycle: number) =>
  invokeCommand<FocusBlockView | null>('focus_block_phase', { phase, cycle });

export const pauseFocusBlock = () => invokeCommand<FocusBlockView | null>('pause_focus_block');

export const resumeFocusBlock = () => invokeCommand<FocusBlockView | null>('resume_focus_block');

export const extendFocusBlock = (seconds: number) =>
  invokeCommand<FocusBlockView | null>('extend_focus_block', { seconds });

export const endFocusBlock = () => invokeCommand<null>('end_focus_block');

export const getFocusBlock = () => invokeCommand<FocusBlockView | null>('get_focus_block');

/** The locks in force, the focus session's first. */
export const listLocks = () => invokeCommand<LockInForce[]>('list_locks');

// ---- schedules ----

export const listSchedules = () => invokeCommand<Schedule[]>('list_schedules');

/** The ids of the schedules live now, by the backend's clock and rules. */
export const listLiveSchedules = () => invokeCommand<number[]>('list_live_schedules');

export const insertSchedule = (
  name: string,
  enabled: boolean,
  daysOfWeek: number,
  startMinutes: number,
  endMinutes: number,
  appIdsJson: string | null,
  startDate: string | null,
  endDate: string | null,
) =>
  invokeCommand<Schedule>('insert_schedule', {
    name,
    enabled,
    daysOfWeek,
    startMinutes,
    endMinutes,
    appIdsJson,
    startDate,
    endDate,
  });

export const deleteSchedule = (id: number) => invokeCommand<null>('delete_schedule', { id });

export const updateScheduleEnabled = (id: number, enabled: boolean) =>
  invokeCommand<null>('update_schedule_enabled', { id, enabled });

// ---- settings and switches ----

export const getSetting = (key: string) => invokeCommand<string | null>('get_setting', { key });

export const setSetting = (key: string, value: string) => invokeCommand<null>('set_setting', { key, value });

export const getAutostartEnabled = () => invokeCommand<boolean>('get_autostart_enabled');

export const setAutostartEnabled = (enabled: boolean) => invokeCommand<null>('set_autostart_enabled', { enabled });

export const getAddressBarReading = () => invokeCommand<boolean>('get_address_bar_reading');

export const setAddressBarReading = (enabled: boolean) =>
  invokeCommand<null>('set_address_bar_reading', { enabled });

export const getDndEnabled = () => invokeCommand<boolean>('get_dnd_enabled');

/** Answers the value stored. */
export const setDndEnabled = (enabled: boolean) => invokeCommand<boolean>('set_dnd_enabled', { enabled });

/** Answers whether both registry writes succeeded. */
export const setWindowsFocusAssist = (enabled: boolean) =>
  invokeCommand<boolean>('set_windows_focus_assist', { enabled });

export const factoryReset = () => invokeCommand<null>('factory_reset');

// ---- websites ----

export const listBlockedWebsites = () => invokeCommand<BlockedWebsite[]>('list_blocked_websites');

export const addBlockedWebsite = (domain: string) => invokeCommand<null>('add_blocked_website', { domain });

export const deleteBlockedWebsite = (id: number) => invokeCommand<null>('delete_blocked_website', { id });

export const applyWebsiteBlocklist = (domains: string[]) =>
  invokeCommand<null>('apply_website_blocklist', { domains });

/** Rewrites the hosts file from the blocklist as stored now, read by the backend itself. */
export const applyStoredWebsiteBlocklist = () => invokeCommand<null>('apply_stored_blocklist');

export const unblockBlockedSiteTemporarily = (site: string, durationMinutes: number) =>
  invokeCommand<null>('unblock_blocked_site_temporarily', { site, durationMinutes });

/** A `locked` timed block can't be lifted before it ends (1 to 10080 minutes). */
export const blockBlockedSiteTemporarily = (site: string, durationMinutes: number, locked = false) =>
  invokeCommand<null>('block_blocked_site_temporarily', { site, durationMinutes, locked });

export const getTodaySitesByTime = (limit: number) =>
  invokeCommand<SiteTime[]>('get_today_sites_by_time', { limit });

export const getRecentSitesByTime = (todayYmd: string, startYmd: string, limit: number) =>
  invokeCommand<SiteSummary[]>('get_recent_sites_by_time', { todayYmd, startYmd, limit });

export const readSitesByTimeLastNDays = (nDays: number) =>
  invokeCommand<SiteTime[]>('read_sites_by_time_last_n_days', { nDays });

export const totalSiteSecondsToday = () => invokeCommand<number>('total_site_seconds_today');

export const getWebsiteSuggestion = () => invokeCommand<WebsiteSuggestion | null>('get_website_suggestion');

export const dismissWebsiteSuggestion = (domain: string, kind: DismissKind) =>
  invokeCommand<number>('dismiss_website_suggestion', { domain, kind });

export const getTodayWebsiteVisits = () => invokeCommand<BrowserVisits>('get_today_website_visits');

export const readVisitsAll = () => invokeCommand<BrowserVisits>('read_visits_all');

/** Milliseconds since the Unix epoch of the extension's last heartbeat; 0 = never. */
export const getExtensionStatus = () => invokeCommand<number>('get_extension_status');

export const getBrowserExtensionFolders = () =>
  invokeCommand<BrowserExtensionFolders>('get_browser_extension_folders');

/** The link's state and, per browser Quorvel knows, what this machine has of it. */
export const getExtensionSetup = () => invokeCommand<ExtensionSetup>('get_extension_setup');

/** Shows the folder in the file manager; rejects with the backend's text when it is missing or cannot be opened. */
export const openBrowserExtensionFolder = (browser: ExtensionBrowser) =>
  invokeCommand<null>('open_browser_extension_folder', { browser });

// ---- context rules ----

export const listContextRules = () => invokeCommand<ContextRule[]>('list_context_rules');

// Condition and action go as they are: tagged objects with snake_case fields.
function contextRuleArgs(rule: ContextRuleInput) {
  return { name: rule.name, isActive: rule.is_active, condition: rule.condition, action: rule.action };
}

export const insertContextRule = (rule: ContextRuleInput) =>
  invokeCommand<ContextRule>('insert_context_rule', contextRuleArgs(rule));

export const updateContextRule = (id: number, rule: ContextRuleInput) =>
  invokeCommand<ContextRule>('update_context_rule', { id, ...contextRuleArgs(rule) });

export const deleteContextRule = (id: number) => invokeCommand<null>('delete_context_rule', { id });

export const evaluateContextRulesNow = () => invokeCommand<FiredRule[]>('evaluate_context_rules_now');

// ---- icons and favicons ----

/** Sends only the non-empty paths; with none left it calls nothing and answers null. */
export const appIconDataUrlCandidates = (paths: readonly unknown[]): Promise<string | null> => {
  const candidates = paths.filter((p): p is string => typeof p === 'string' && p.length > 0);
  if (candidates.length === 0) return Promise.resolve(null);
  return invokeCommand<string | null>('app_icon_data_url_candidates', { paths: candidates });
};

export const lookupAppIcons = (basenames: string[]) =>
  invokeCommand<AppIconResult[]>('lookup_app_icons', { basenames });

export const lookupFavicons = (domains: string[]) => invokeCommand<FaviconResult[]>('lookup_favicons', { domains });

export const fetchFavicon = (domain: string) => invokeCommand<string | null>('fetch_favicon', { domain });

// ---- onboarding import ----

export const scanInstalledApps = () => invokeCommand<InstalledApp[]>('scan_installed_apps');

export const backfillOnboardingData = () => invokeCommand<BackfillResult>('backfill_onboarding_data');

// ---- window, links, updates ----

/** Started and not awaited; a failure is only logged. */
export function focusMainWindow(): void {
  invokeCommand<null>('focus_main_window', {}).catch((error: unknown) => {
    console.warn('[focusMainWindow] failed:', error);
  });
}

export async function openUrl(url: string): Promise<void> {
  await invokeCommand<null>('open_url', { url });
}

/** null follows the system theme. */
export async function setWindowTheme(theme: WindowTheme): Promise<void> {
  await invokeCommand<null>('set_window_theme', { theme });
}

export async function openExtensionInstallUrl(): Promise<void> {
  await invokeCommand<null>('open_url', { url: EXTENSION_CWS_URL });
}

export const getAppVersion = () => invokeCommand<string>('get_app_version');

/**
 * Ends the program as the tray's Quit does; the window goes with it. While a lock is in
 * force the program keeps running and only hides its window: then it answers true.
 */
export const quitApp = () => invokeCommand<boolean>('quit_app');

export const checkForUpdate = () => invokeCommand<UpdateCheck>('check_for_update');

export const installUpdate = () => invokeCommand<null>('install_update');

// ---- the foreground monitor ----

/** Whether screen time is being measured, and what to tell the user when it is not. */
export const getMonitorStatus = () => invokeCommand<import('./types').MonitorStatus>('get_monitor_status');
