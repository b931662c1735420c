// The JSON forms the backend answers with, field for field.

export type BlockMode = 'none' | 'soft' | 'hard';

export interface App {
  id: number;
  bundle_id: string;
  display_name: string;
  category: string;
  daily_limit_minutes: number | null;
  block_mode: BlockMode;
  daily_limit_extra_minutes: number;
  daily_limit_extra_date: string | null;
  block_days_of_week: number;
  block_warning_minutes: number;
}

export interface DailyLimitExtraResult {
  new_extra: number;
  capped: boolean;
}

export interface UsageRecord {
  app_id: number;
  date: string;
  seconds: number;
}

export interface AppTime {
  bundle_id: string;
  display_name: string;
  seconds: number;
  is_tracked: boolean;
}

export interface DailySeconds {
  date: string;
  seconds: number;
}

export interface DailyTimeBreakdown {
  date: string;
  site_seconds: number;
  app_seconds: number;
}

export interface UsageTick {
  date: string;
  total_today_seconds: number;
  current_app_exe: string | null;
  current_app_name: string | null;
  current_app_seconds_today: number;
  /** Unix seconds. */
  generated_at: number;
}

export interface LimitHit {
  app_id: number;
  /** The key of the program in front: its lower-case executable path. */
  bundle_id: string;
  seconds_used: number;
  limit_minutes: number;
  display_name: string;
  /** Only when a schedule, not a daily limit, closes the app. */
  schedule_id?: number;
  schedule_name?: string;
  /** Only when the running focus session closes the app: its name. */
  focus_name?: string;
  /** Only when that session is locked: when the lock ends (Unix ms); the warning can't be cancelled. */
  locked_until_ms?: number;
}

export type FocusMode = 'classic' | 'deep' | 'custom';

export interface FocusProfile {
  id: number;
  name: string;
  description: string | null;
  mode: FocusMode;
  duration_minutes: number;
  break_minutes: number;
  cycles: number;
  blocked_app_ids_json: string;
  blocked_sites_json: string;
  apply_blocks: boolean;
  created_at: string;
  last_used_at: string | null;
  /** Its sessions can't be stopped, paused or cut short before their end. */
  locked: boolean;
}

/** The fields a profile editor sends when it saves; `locked` is false when left out. */
export type FocusProfileInput = Partial<Pick<FocusProfile, 'locked'>> &
  Pick<
  FocusProfile,
  | 'name'
  | 'description'
  | 'mode'
  | 'duration_minutes'
  | 'break_minutes'
  | 'cycles'
  | 'blocked_app_ids_json'
  | 'blocked_sites_json'
  | 'apply_blocks'
>;

/**
 * The running focus session as the backend holds it (times in Unix ms). `locked` is
 * whether its lock is in force now; the `_ends_at_ms` are null while paused / when
 * the session has no set end. `profile_id` is null for a plain timer; `elapsed_ms` is
 * the current phase's, pauses left out, at the backend's now.
 */
export interface FocusBlockView {
  profile_id: number | null;
  name: string;
  locked: boolean;
  locked_until_ms: number | null;
  app_ids: number[];
  sites: string[];
  phase: FocusBlockPhase;
  cycle: number;
  cycles: number;
  focus_seconds: number;
  break_seconds: number;
  phase_started_ms: number;
  phase_seconds: number;
  paused_total_ms: number;
  paused_at_ms: number | null;
  /** What its focus phases' rows say ("Pomodoro", "25 min"). */
  session_type: string;
  mode: string | null;
  /** The focus_sessions row of the current phase. */
  row_id: number | null;
  phase_ends_at_ms: number | null;
  ends_at_ms: number | null;
  blocking: boolean;
  elapsed_ms: number;
}

export type FocusBlockPhase = 'focus' | 'break';

/** A lock in force: a locked focus session (named by its profile) or a locked timed block (by its domain). */
export interface LockInForce {
  source: 'focus' | 'timed_block';
  name: string;
  until_ms: number;
}

export interface FocusSession {
  id: number;
  started_at: string;
  ended_at: string | null;
  duration_seconds: number;
  session_type: string;
  completed: boolean;
  profile_id: number | null;
  mode: string | null;
}

export interface NewFocusSession {
  startedAt: string;
  endedAt?: string | null;
  durationSeconds: number;
  sessionType: string;
  completed: boolean;
  profileId?: number | null;
  mode?: string | null;
}

export interface FocusSessionCompletion {
  id: number;
  endedAt: string;
  durationSeconds: number;
  completed: boolean;
}

export interface FocusStreak {
  days: number;
  last_session_date: string | null;
}

export interface VisitStreak {
  days: number;
  longest_days: number;
  last_visit_date: string | null;
}

export interface Schedule {
  id: number;
  name: string;
  enabled: boolean;
  days_of_week: number;
  start_minutes: number;
  end_minutes: number;
  app_ids_json: string;
  start_date: string | null;
  end_date: string | null;
}

export interface AppBlockSchedule {
  id: number;
  /** null removes the limit. */
  minutes: number | null;
  daysOfWeek: number;
  warningMinutes: number;
}

/** Whose limit is saved: a tracked app, or a program to track first, with the category it gets. */
export type LimitOwner = { id: number } | { bundleId: string; displayName: string; category?: string | null };

/** A limit as save_app_limit stores it. */
export interface AppLimitInput {
  /** null removes the limit (and its mode); the days and the warning stay. */
  minutes: number | null;
  /** Left out: the stored days, every day for a program tracked now. */
  daysOfWeek?: number | null;
  /** Left out: the stored warning, 5 minutes for a program tracked now. */
  warningMinutes?: number | null;
  /** Left out: soft. */
  blockMode?: BlockMode | null;
}

export interface BlockedWebsite {
  id: number;
  domain: string;
  added_at: string;
  /** While a temporary unblock keeps the domain out of the hosts file: when it ends, in Unix seconds. */
  unblocked_until: number | null;
}

export interface SiteTime {
  date: string;
  domain: string;
  seconds: number;
  last_seen_at: string;
}

export interface SiteSummary {
  domain: string;
  total_seconds: number;
  today_seconds: number;
  days_active: number;
  last_date: string;
  last_seen_at: string;
}

export type SuggestionKind = 'late_night' | 'high_usage' | 'high_frequency';

export interface WebsiteSuggestion {
  domain: string;
  visit_count: number;
  last_visit_at: string;
  browsers: string[];
  kind: SuggestionKind;
}

export type DismissKind = 'snooze' | 'forever';

export type ContextCondition =
  | { type: 'app_in_focus'; bundle_id: string }
  | { type: 'schedule_active'; schedule_id: number }
  | { type: 'focus_mode_active' };

export type ContextAction =
  | { type: 'add_app_block'; app_id: number }
  | { type: 'remove_app_block'; app_id: number }
  | { type: 'add_site_block'; domain: string }
  | { type: 'remove_site_block'; domain: string }
  | { type: 'pause_all_blocks'; pause_duration_minutes: number }
  | { type: 'resume_all_blocks' };

export interface ContextRule {
  id: number;
  name: string;
  is_active: boolean;
  condition: ContextCondition;
  action: ContextAction;
  last_applied_at: string | null;
  created_at: string;
}

export interface ContextRuleInput {
  name: string;
  is_active: boolean;
  condition: ContextCondition;
  action: ContextAction;
}

export interface FiredRule {
  rule_id: number;
  rule_name: string;
  action_type: string;
  target: string | null;
}

export interface BrowserDomainVisit {
  domain: string;
  visit_count: number;
  last_visit_at: string;
  browser: string;
}

export interface HistoryReadError {
  browser: string;
  path: string;
  reason: string;
}

export interface BrowserVisits {
  visits: BrowserDomainVisit[];
  errors: HistoryReadError[];
}

export type InstalledAppKind = 'app' | 'system' | 'driver' | 'service' | 'sdk';

export interface InstalledApp {
  display_name: string;
  publisher: string;
  install_location: string;
  display_icon: string;
  kind: InstalledAppKind;
}

export interface BackfillResult {
  apps_inserted: number;
  usage_rows_upserted: number;
  apps_skipped: number;
}

export interface AppIconResult {
  name: string;
  /** Empty when no icon was found. */
  data_url: string;
  width: number;
  height: number;
}

export interface FaviconResult {
  domain: string;
  data_url: string;
  width: number;
  height: number;
}

export interface UserAssistEntry {
  name: string;
  run_count: number;
  focus_time_ms: number;
}

export interface UpdateCheck {
  available: boolean;
  current_version: string;
  latest_version: string | null;
  notes: string | null;
  message: string;
}

/** A kind of stored data, as the backend names it when it changed. */
export type ChangeKind =
  | 'apps'
  | 'limits'
  | 'usage'
  | 'schedules'
  | 'blocklist'
  | 'settings'
  | 'focus'
  | 'site_time'
  | 'context_rules'
  | 'insights'
  | 'visits';

/**
 * The kinds of stored data a burst of writes changed, whoever made them. `seq` counts the
 * news 1, 2, 3...: a number skipped is news the page missed.
 */
export interface DataChanged {
  seq: number;
  kinds: ChangeKind[];
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export type WindowTheme = 'dark' | 'light' | null;

/** A browser family the companion extension is built for. */
export type ExtensionBrowser = 'chromium' | 'firefox';

/** The absolute folder of each unpacked extension installed with the program; null for one that is not. */
export interface BrowserExtensionFolders {
  chromium: string | null;
  firefox: string | null;
}

/** A browser Quorvel knows how to put its extension into, in the order the backend lists them. */
export type BrowserId = 'firefox' | 'chromium' | 'chrome' | 'brave' | 'edge' | 'vivaldi';

/** How the extension reached this program lately; times are ms since the Unix epoch, 0 for none. */
export interface ExtensionLink {
  /** The last request that carried the key the native host handed out. */
  verified_at: number;
  /** The last keyless read by an extension: one without a native host to ask. */
  unverified_at: number;
  /** The families whose latest heartbeat said the extension may not touch the sites it should redirect. */
  needs_access: ExtensionBrowser[];
}

/** What this machine has of one browser and of Quorvel's parts for it. */
export interface BrowserSetup {
  id: BrowserId;
  name: string;
  /** Its program is on the PATH. */
  found: boolean;
  /** The package put the extension where this browser loads it by itself. */
  system_install: boolean;
  /** A native messaging host for Quorvel is where this browser looks for one. */
  native_host: boolean;
}

export interface ExtensionSetup {
  link: ExtensionLink;
  /** Every browser Quorvel knows, found or not. */
  browsers: BrowserSetup[];
  /**
   * The browsers found here that load the package's extension by themselves: installed on disk,
   * whether or not they ran it since (the link tells that). Absent from older backends.
   */
  installed_for?: BrowserId[];
}

/**
 * Whether the foreground monitor can read the window in front: every window, some of them (the
 * message says what the rest needs), or none.
 */
export type MonitorState = 'measuring' | 'partial' | 'paused';

export interface MonitorStatus {
  status: MonitorState;
  /** How the window in front is read: 'x11', 'sway', 'kwin', 'gnome_shell', 'wlr_toplevel'; null when nothing serves. */
  source: string | null;
  /** What to tell the user while screen time is not fully measured; null while measuring. */
  message: string | null;
  /**
   * What tells whether the user is at the computer, joined with '+' ('ext_idle_notify+logind');
   * null when nothing can tell, and time away is counted. Absent from older backends.
   */
  presence_source?: string | null;
  /** Why the user counts as away now, or 'present'. */
  away?: 'present' | 'idle' | 'locked' | 'asleep' | 'switched_out';
}
