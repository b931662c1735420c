// Records as the backend answers them, for page tests.

import type {
  App,
  AppTime,
  BrowserId,
  BrowserSetup,
  ContextRule,
  ExtensionLink,
  ExtensionSetup,
  FiredRule,
  FocusProfile,
  Schedule,
} from '../api';

export function makeApp(id: number, bundle_id: string, fields: Partial<App> = {}): App {
  return {
    id,
    bundle_id,
    display_name: `App ${id}`,
    category: '',
    daily_limit_minutes: null,
    block_mode: 'none',
    daily_limit_extra_minutes: 0,
    daily_limit_extra_date: null,
    block_days_of_week: 127,
    block_warning_minutes: 5,
    ...fields,
  };
}

export const topApp = (bundle_id: string, display_name: string, seconds: number): AppTime => ({
  bundle_id,
  display_name,
  seconds,
  is_tracked: false,
});

export function makeProfile(id: number, name: string, fields: Partial<FocusProfile> = {}): FocusProfile {
  return {
    id,
    name,
    description: null,
    mode: 'classic',
    duration_minutes: 25,
    break_minutes: 5,
    cycles: 4,
    blocked_app_ids_json: '[]',
    blocked_sites_json: '[]',
    apply_blocks: true,
    created_at: '2026-03-01T08:00:00Z',
    last_used_at: null,
    locked: false,
    ...fields,
  };
}

export function makeRule(id: number, name: string, fields: Partial<ContextRule> = {}): ContextRule {
  return {
    id,
    name,
    is_active: true,
    condition: { type: 'app_in_focus', bundle_id: 'code.exe' },
    action: { type: 'add_site_block', domain: 'reddit.com' },
    last_applied_at: null,
    created_at: '2026-03-01T08:00:00+00:00',
    ...fields,
  };
}

export function makeSchedule(id: number, name: string): Schedule {
  return {
    id,
    name,
    enabled: true,
    days_of_week: 31,
    start_minutes: 540,
    end_minutes: 1020,
    app_ids_json: '[]',
    start_date: null,
    end_date: null,
  };
}

export const fired = (rule_id: number, rule_name: string, action_type: string, target: string | null): FiredRule => ({
  rule_id,
  rule_name,
  action_type,
  target,
});

const KNOWN_BROWSERS: [BrowserId, string][] = [
  ['firefox', 'Firefox'],
  ['chromium', 'Chromium'],
  ['chrome', 'Google Chrome'],
  ['brave', 'Brave'],
  ['edge', 'Microsoft Edge'],
  ['vivaldi', 'Vivaldi'],
];

/** The extension setup as the backend answers it: every known browser in its order, only those given found. */
export function extensionSetupOf(
  found: Partial<Record<BrowserId, Partial<BrowserSetup>>>,
  link: Partial<ExtensionLink> = {},
): ExtensionSetup {
  return {
    link: { verified_at: 0, unverified_at: 0, needs_access: [], ...link },
    browsers: KNOWN_BROWSERS.map(([id, name]) => ({
      id,
      name,
      found: id in found,
      system_install: false,
      native_host: true,
      ...found[id],
    })),
  };
}
