// Pure helpers of the focus-profile and context-rule editors: labels, row texts, relative
// times, and the dialogs' checks and the values they hand over.

import type {
  ContextAction,
  ContextCondition,
  ContextRule,
  ContextRuleInput,
  FiredRule,
  FocusMode,
  FocusProfile,
  FocusProfileInput,
} from '../../api';
import type { NewProgram } from '../../components/programChoices';
import { checkDomainInput } from '../../lib/domains';
import { platformTexts } from '../../lib/platformTexts';

// ---- focus profiles ----

export interface ModePreset {
  duration: number;
  breakMinutes: number;
  cycles: number;
}

export interface ModeChoice {
  id: FocusMode;
  label: string;
  /** null: the fields are free. */
  preset: ModePreset | null;
}

export const PROFILE_MODES: readonly ModeChoice[] = [
  { id: 'classic', label: 'Pomodoro 25/5', preset: { duration: 25, breakMinutes: 5, cycles: 4 } },
  { id: 'deep', label: 'Deep 52/17', preset: { duration: 52, breakMinutes: 17, cycles: 4 } },
  { id: 'custom', label: 'Custom', preset: null },
];

export function modePreset(mode: string): ModePreset | null {
  return PROFILE_MODES.find((m) => m.id === mode)?.preset ?? null;
}

/** The badge of a profile's row. */
export function modeLabel(mode: string): string {
  if (mode === 'classic') return 'Pomodoro 25/5';
  if (mode === 'deep') return 'Deep work 52/17';
  return 'Custom';
}

/** "50 min · 10 min break · 3 cycles", leaving out a zero break or zero cycles. */
export function profileLengths(profile: Pick<FocusProfile, 'duration_minutes' | 'break_minutes' | 'cycles'>): string {
  let text = `${profile.duration_minutes} min`;
  if (profile.break_minutes > 0) text += ` · ${profile.break_minutes} min break`;
  if (profile.cycles > 0) text += ` · ${profile.cycles} cycles`;
  return text;
}

/** The profile dialog's fields; the number fields hold their text as typed. */
export interface ProfileForm {
  name: string;
  description: string;
  mode: FocusMode;
  duration: string;
  breakMinutes: string;
  cycles: string;
  applyBlocks: boolean;
  /** Tracked programs to block, by app id. */
  appIds: number[];
  /** Installed programs picked that are not tracked yet: added when the profile is saved. */
  newPrograms: NewProgram[];
  sites: string[];
  locked: boolean;
}


/** What the dialog hands over, the block lists as stored and the lock with them. */
export type ProfileValues = FocusProfileInput & { locked: boolean };

export const NAME_MAX = 60;
export const DESCRIPTION_MAX = 240;

/** A number field's value: an empty (or unreadable) field counts as 0. */
export function fieldNumber(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

/** Switching to a preset mode puts that mode's lengths into the fields; custom keeps them. */
export function withMode(form: ProfileForm, mode: FocusMode): ProfileForm {
  const preset = modePreset(mode);
  if (!preset) return { ...form, mode };
  return {
    ...form,
    mode,
    duration: String(preset.duration),
    breakMinutes: String(preset.breakMinutes),
    cycles: String(preset.cycles),
  };
}

export function profileFormFrom(profile: FocusProfile | null): ProfileForm {
  if (!profile) {
    return withMode(
      {
        name: '',
        description: '',
        mode: 'classic',
        duration: '',
        breakMinutes: '',
        cycles: '',
        applyBlocks: true,
        appIds: [],
        newPrograms: [],
        sites: [],
        locked: false,
      },
      'classic',
    );
  }
  const mode: FocusMode = profile.mode === 'classic' || profile.mode === 'deep' ? profile.mode : 'custom';
  // A preset mode's lengths win over what is stored, so the profile is saved with them.
  return withMode(
    {
      name: profile.name,
      description: profile.description ?? '',
      mode,
      duration: String(profile.duration_minutes),
      breakMinutes: String(profile.break_minutes),
      cycles: String(profile.cycles),
      applyBlocks: profile.apply_blocks,
      appIds: storedAppIds(profile.blocked_app_ids_json),
      newPrograms: [],
      sites: storedSites(profile.blocked_sites_json),
      locked: profile.locked,
    },
    mode,
  );
}

function parsedList(json: string): unknown[] {
  try {
    const value: unknown = JSON.parse(json);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** The ids in `blocked_app_ids_json`; anything else in it is dropped. */
export function storedAppIds(json: string): number[] {
  return [...new Set(parsedList(json).filter((v): v is number => Number.isInteger(v) && (v as number) > 0))];
}

export function storedSites(json: string): string[] {
  return [...new Set(parsedList(json).filter((v): v is string => typeof v === 'string' && v.trim() !== ''))];
}

/** Breaks with no number of cycles run until stopped: such a session has no end to lock until. */
export function profileHasNoEnd(form: Pick<ProfileForm, 'breakMinutes' | 'cycles'>): boolean {
  return fieldNumber(form.cycles) === 0 && fieldNumber(form.breakMinutes) > 0;
}

export const LOCK_WORDS =
  "A locked session is a promise to yourself: until it ends it can't be stopped or paused, and its sites and programs stay blocked, even after a restart. An administrator of this computer can still undo it.";
export const LOCK_NEEDS_END = 'Needs an end: give the profile a number of cycles.';

/** A typed site, checked as the Websites page checks a domain: the domain to add, or why not. */
export function checkProfileSite(
  input: string,
  picked: readonly string[],
): { domain: string; error: null } | { domain: null; error: string } {
  const checked = checkDomainInput(input, []);
  if (checked.domain === null) return checked;
  if (picked.includes(checked.domain)) return { domain: null, error: `${checked.domain} is already in this profile.` };
  return checked;
}

/** The sites offered while typing: the blocklist first, then the most visited, none picked already. */
export function siteSuggestions(
  blocked: readonly string[],
  visited: readonly string[],
  picked: readonly string[],
): string[] {
  const seen = new Set(picked);
  const out: string[] = [];
  for (const domain of [...blocked, ...visited]) {
    const d = domain.toLowerCase();
    if (seen.has(d)) continue;
    seen.add(d);
    out.push(d);
  }
  return out;
}

/** The first failing check's message, or null when the form may be saved. */
export function validateProfile(form: ProfileForm): string | null {
  const name = form.name.trim();
  if (name === '') return 'Give your profile a name.';
  if (name.length > NAME_MAX) return 'Name is too long (max 60 characters).';
  if (form.description.length > DESCRIPTION_MAX) return 'Description is too long (max 240 characters).';
  const duration = fieldNumber(form.duration);
  if (duration < 5 || duration > 240) return 'Duration must be between 5 and 240 minutes.';
  const breakMinutes = fieldNumber(form.breakMinutes);
  if (breakMinutes < 0 || breakMinutes > 60) return 'Break must be between 0 and 60 minutes.';
  const cycles = fieldNumber(form.cycles);
  if (cycles < 0 || cycles > 12) return 'Cycles must be between 0 and 12 (0 = single focus).';
  return null;
}

/** The values to store; `addedIds` are the ids the untracked picks got when they were added. */
export function profileValues(form: ProfileForm, addedIds: readonly number[] = []): ProfileValues {
  const description = form.description.trim();
  return {
    name: form.name.trim(),
    description: description === '' ? null : description,
    mode: form.mode,
    duration_minutes: fieldNumber(form.duration),
    break_minutes: fieldNumber(form.breakMinutes),
    cycles: fieldNumber(form.cycles),
    apply_blocks: form.applyBlocks,
    blocked_app_ids_json: JSON.stringify([...new Set([...form.appIds, ...addedIds])]),
    blocked_sites_json: JSON.stringify(form.sites),
    // A session without an end has nothing to be locked until.
    locked: form.locked && !profileHasNoEnd(form),
  };
}

// ---- relative times ----

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

function relative(value: string, nowMs: number, withWeeks: boolean): string {
  const at = Date.parse(value);
  if (Number.isNaN(at)) return 'recently';
  const ago = nowMs - at;
  if (ago < MINUTE) return 'just now';
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)}m ago`;
  if (ago < DAY) return `${Math.floor(ago / HOUR)}h ago`;
  if (ago < WEEK) return `${Math.floor(ago / DAY)}d ago`;
  if (withWeeks && ago < 4 * WEEK) return `${Math.floor(ago / WEEK)}w ago`;
  return new Date(at).toLocaleDateString();
}

/** When a profile was last used: "just now", "5m ago" … "3w ago", then the date. */
export function formatLastUsed(value: string, nowMs: number = Date.now()): string {
  return relative(value, nowMs, true);
}

/** When a rule last fired: as `formatLastUsed`, but the date from a week on. */
export function formatLastFired(value: string, nowMs: number = Date.now()): string {
  return relative(value, nowMs, false);
}

// ---- context rules ----

export type ConditionType = ContextCondition['type'];
export type ActionType = ContextAction['type'];

export const CONDITION_CHOICES: readonly { id: ConditionType; label: string }[] = [
  { id: 'app_in_focus', label: 'App is in focus' },
  { id: 'schedule_active', label: 'A schedule is active' },
  { id: 'focus_mode_active', label: 'Focus mode is on' },
];

export const ACTION_CHOICES: readonly { id: ActionType; label: string }[] = [
  { id: 'add_app_block', label: 'Block an app' },
  { id: 'remove_app_block', label: 'Unblock an app' },
  { id: 'add_site_block', label: 'Block a site' },
  { id: 'remove_site_block', label: 'Unblock a site' },
  { id: 'pause_all_blocks', label: 'Pause all blocks (DND)' },
  { id: 'resume_all_blocks', label: 'Resume all blocks' },
];

export const isAppAction = (type: ActionType): type is 'add_app_block' | 'remove_app_block' =>
  type === 'add_app_block' || type === 'remove_app_block';

export const isSiteAction = (type: ActionType): type is 'add_site_block' | 'remove_site_block' =>
  type === 'add_site_block' || type === 'remove_site_block';

export function conditionText(condition: ContextCondition): string {
  switch (condition.type) {
    case 'app_in_focus':
      return `${condition.bundle_id} is in focus`;
    case 'schedule_active':
      return `schedule #${condition.schedule_id} is active`;
    case 'focus_mode_active':
      return 'focus mode is on';
  }
}

export function actionText(action: ContextAction): string {
  switch (action.type) {
    case 'add_app_block':
      return `block app #${action.app_id}`;
    case 'remove_app_block':
      return `unblock app #${action.app_id}`;
    case 'add_site_block':
      return `block ${action.domain}`;
    case 'remove_site_block':
      return `unblock ${action.domain}`;
    case 'pause_all_blocks':
      return `pause all blocks for ${action.pause_duration_minutes} min`;
    case 'resume_all_blocks':
      return 'resume all blocks';
  }
}

export function firedHeading(count: number): string {
  return `Last test (${count} ${count === 1 ? 'rule' : 'rules'} fired)`;
}

export function firedLine(fired: FiredRule): string {
  const target = fired.target != null ? ` (${fired.target})` : '';
  return `${fired.rule_name} → ${fired.action_type}${target}`;
}

/** The rule dialog's fields: every kind's fields at once, so switching kinds loses nothing. */
export interface RuleForm {
  name: string;
  isActive: boolean;
  conditionType: ConditionType;
  bundleId: string;
  /** 0 = none picked. */
  scheduleId: number;
  actionType: ActionType;
  /** 0 = none picked. */
  appId: number;
  domain: string;
  pauseMinutes: string;
}

export const DEFAULT_PAUSE_MINUTES = 15;

export function ruleFormFrom(rule: ContextRule | null): RuleForm {
  const form: RuleForm = {
    name: rule?.name ?? '',
    isActive: rule?.is_active ?? true,
    conditionType: rule?.condition.type ?? 'app_in_focus',
    bundleId: '',
    scheduleId: 0,
    actionType: rule?.action.type ?? 'add_app_block',
    appId: 0,
    domain: '',
    pauseMinutes: String(DEFAULT_PAUSE_MINUTES),
  };
  const condition = rule?.condition;
  if (condition?.type === 'app_in_focus') form.bundleId = condition.bundle_id;
  if (condition?.type === 'schedule_active') form.scheduleId = condition.schedule_id;
  const action = rule?.action;
  if (action?.type === 'add_app_block' || action?.type === 'remove_app_block') form.appId = action.app_id;
  if (action?.type === 'add_site_block' || action?.type === 'remove_site_block') form.domain = action.domain;
  if (action?.type === 'pause_all_blocks') form.pauseMinutes = String(action.pause_duration_minutes);
  return form;
}

export function validateRule(form: RuleForm): string | null {
  const name = form.name.trim();
  if (name === '') return 'Give your rule a name.';
  if (name.length > NAME_MAX) return 'Name is too long (max 60 characters).';
  if (form.conditionType === 'app_in_focus' && form.bundleId.trim() === '')
    return platformTexts.appInFocusMissing;
  if (form.conditionType === 'schedule_active' && form.scheduleId === 0) return 'Pick a schedule.';
  if (isAppAction(form.actionType) && form.appId === 0) return 'Pick an app.';
  if (isSiteAction(form.actionType) && form.domain.trim() === '') return 'Enter a domain.';
  if (form.actionType === 'pause_all_blocks') {
    const minutes = fieldNumber(form.pauseMinutes);
    if (minutes < 1 || minutes > 240) return 'Pause duration must be 1..240 minutes.';
  }
  return null;
}

export function ruleCondition(form: RuleForm): ContextCondition {
  switch (form.conditionType) {
    case 'app_in_focus':
      return { type: 'app_in_focus', bundle_id: form.bundleId.trim().toLowerCase() };
    case 'schedule_active':
      return { type: 'schedule_active', schedule_id: form.scheduleId };
    case 'focus_mode_active':
      return { type: 'focus_mode_active' };
  }
}

export function ruleAction(form: RuleForm): ContextAction {
  const type = form.actionType;
  if (isAppAction(type)) return { type, app_id: form.appId };
  if (isSiteAction(type)) return { type, domain: form.domain.trim().toLowerCase() };
  if (type === 'pause_all_blocks') return { type, pause_duration_minutes: fieldNumber(form.pauseMinutes) };
  return { type: 'resume_all_blocks' };
}

export function ruleInput(form: RuleForm): ContextRuleInput {
  return {
    name: form.name.trim(),
    is_active: form.isActive,
    condition: ruleCondition(form),
    action: ruleAction(form),
  };
}
