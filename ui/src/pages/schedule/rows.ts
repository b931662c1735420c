// The Schedule page's rules and texts, as pure functions of the stored schedules and an
// explicit clock, so tests can stop time anywhere in the week.

import type { App, Schedule } from '../../api';
import type { NewProgram } from '../../components/programChoices';
import { EVERY_DAY } from '../../lib/appLimits';
import { plural } from '../../lib/format';

export const MINUTES_PER_DAY = 1440;
/** Schedules starting at or after 18:00 are evening rules. */
export const EVENING_FROM = 18 * 60;

export const WEEKDAYS = 31;
export const WEEKENDS = 96;

/** Indexed by day bit: Monday is bit 0, Sunday bit 6. */
export const DAY_SHORT = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'] as const;
export const DAY_LETTERS = ['M', 'T', 'W', 'T', 'F', 'S', 'S'] as const;
export const DAY_CHIPS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'] as const;
export const DAY_BITS = [0, 1, 2, 3, 4, 5, 6] as const;

// ---- days ----

/** The day bit of `now` in local time: Monday 0 … Sunday 6. */
export function dayBit(now: Date): number {
  return (now.getDay() + 6) % 7;
}

export function hasDay(mask: number, bit: number): boolean {
  return (mask & (1 << bit)) !== 0;
}

export function toggleDay(mask: number, bit: number): number {
  return mask ^ (1 << bit);
}

/** The grid's spoken form of a day mask. */
export function daysLabel(mask: number): string {
  const days = DAY_BITS.filter((bit) => hasDay(mask, bit));
  if (days.length === 0) return 'No days';
  if (days.length === 7) return 'Every day';
  if (mask === WEEKDAYS) return 'Weekdays';
  if (mask === WEEKENDS) return 'Weekends';
  return days.map((bit) => DAY_SHORT[bit]).join(', ');
}

// ---- times of day ----

/** Minutes since local midnight. */
export function minuteOfDay(now: Date): number {
  return now.getHours() * 60 + now.getMinutes();
}

/** "HH:MM", 24-hour, two digits each. */
export function formatTime(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
}

/**
 * Hours × 60 + minutes of an "HH:MM" field. A missing or unreadable part makes the whole
 * value NaN: the new-schedule dialog sends that as it is and lets the backend refuse it.
 */
export function parseTime(text: string): number {
  const [h, m] = text.split(':');
  return toNumber(h) * 60 + toNumber(m);
}

/** As `parseTime`, but an empty part counts as 0 (the edit dialog's reading). */
export function parseTimeOrZero(text: string): number {
  const [h = '', m = ''] = text.split(':');
  return (h.trim() === '' ? 0 : toNumber(h)) * 60 + (m.trim() === '' ? 0 : toNumber(m));
}

function toNumber(part: string | undefined): number {
  if (part === undefined || part.trim() === '') return NaN;
  return Number(part);
}

export function timeRange(schedule: Pick<Schedule, 'start_minutes' | 'end_minutes'>): string {
  return `${formatTime(schedule.start_minutes)} – ${formatTime(schedule.end_minutes)}`;
}

export function isEveningRule(schedule: Pick<Schedule, 'start_minutes'>): boolean {
  return schedule.start_minutes >= EVENING_FROM;
}

// ---- live and next ----

/**
 * The schedules live now. Which ones are live is the backend's answer (the same test the
 * monitor enforces); a schedule the page has just switched off stops counting at once.
 */
export function liveSchedules(schedules: readonly Schedule[], liveIds: ReadonlySet<number>): Schedule[] {
  return schedules.filter((s) => s.enabled && liveIds.has(s.id));
}

/** The local date of `now` as "YYYY-MM-DD", the form of a schedule's date range. */
export function localYmd(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Whether a window starting on `day` lies inside the schedule's date range (both ends count). */
function withinDates(schedule: Schedule, day: string): boolean {
  if (schedule.start_date != null && !(day >= schedule.start_date)) return false;
  if (schedule.end_date != null && !(day <= schedule.end_date)) return false;
  return true;
}

export interface NextStart {
  schedule: Schedule;
  /** Minutes from `now` to the start. */
  inMinutes: number;
  /** "today", "tomorrow" or the short day name. */
  dayLabel: string;
}

/**
 * The enabled schedule that starts soonest from `now`; the earlier one in the list on a tie.
 * A start on a day outside the schedule's date range does not count.
 */
export function nextScheduleStart(schedules: readonly Schedule[], now: Date): NextStart | null {
  const today = dayBit(now);
  const m = minuteOfDay(now);
  let best: { schedule: Schedule; inMinutes: number; days: number } | null = null;
  for (const schedule of schedules) {
    if (!schedule.enabled) continue;
    for (let days = 0; days < 8; days++) {
      if (!hasDay(schedule.days_of_week, (today + days) % 7)) continue;
      const inMinutes = days * MINUTES_PER_DAY + schedule.start_minutes - m;
      if (inMinutes < 0) continue;
      const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
      if (!withinDates(schedule, localYmd(day))) continue;
      if (best === null || inMinutes < best.inMinutes) best = { schedule, inMinutes, days };
      break;
    }
  }
  if (best === null) return null;
  const dayLabel =
    best.days === 0 ? 'today' : best.days === 1 ? 'tomorrow' : (DAY_SHORT[(today + best.days) % 7] ?? '');
  return { schedule: best.schedule, inMinutes: best.inMinutes, dayLabel };
}

/**
 * When which schedules are live may next change: the next start or end of an enabled
 * schedule, or the next midnight (a day of the week or a date range begins), whichever is first.
 */
export function nextLiveChange(schedules: readonly Schedule[], now: Date): Date {
  const m = minuteOfDay(now);
  let next = MINUTES_PER_DAY;
  for (const schedule of schedules) {
    if (!schedule.enabled) continue;
    for (const at of [schedule.start_minutes, schedule.end_minutes % MINUTES_PER_DAY]) {
      if (at > m && at < next) next = at;
    }
  }
  // Built from the parts, so the moment keeps to local time on a day the clock changes.
  return new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, next);
}

/** The line under "Your schedules". */
export function statusLine(schedules: readonly Schedule[], liveIds: ReadonlySet<number>, now: Date): string {
  const live = liveSchedules(schedules, liveIds);
  if (live.length > 0) return `${live.map((s) => `${s.name} until ${formatTime(s.end_minutes)}`).join(' · ')}.`;
  const next = nextScheduleStart(schedules, now);
  if (next) {
    // "today" and "tomorrow" take no "on"; a weekday does ("on Wed").
    const day = next.dayLabel === 'today' || next.dayLabel === 'tomorrow' ? next.dayLabel : `on ${next.dayLabel}`;
    return `Next: ${next.schedule.name} at ${formatTime(next.schedule.start_minutes)} ${day}.`;
  }
  return 'No rule is scheduled right now.';
}

export function eyebrowText(count: number, liveCount: number): string {
  if (count === 0) return 'No schedules yet';
  return `${plural(count, 'schedule')} · ${liveCount} live right now`;
}

// ---- apps ----

/** The ids of `app_ids_json`: numbers only; text that is not a JSON array gives none. */
export function parseAppIds(json: string | null | undefined): number[] {
  if (typeof json !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(json);
    return Array.isArray(parsed) ? parsed.filter((id): id is number => typeof id === 'number') : [];
  } catch {
    return [];
  }
}

/** "A", "A and B", "A, B and C". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** The display names of the schedule's apps that are still tracked, in the schedule's order. */
export function appNames(ids: readonly number[], apps: readonly App[]): string[] {
  const byId = new Map(apps.map((a) => [a.id, a.display_name]));
  return ids.flatMap((id) => {
    const name = byId.get(id);
    return name === undefined ? [] : [name];
  });
}

export function blocksText(schedule: Schedule, apps: readonly App[]): string {
  const ids = parseAppIds(schedule.app_ids_json);
  const names = appNames(ids, apps);
  if (names.length > 0) return `Blocks ${joinNames(names)}`;
  if (ids.length > 0) return `Blocks ${plural(ids.length, 'app')}`;
  return 'Blocks nothing yet — pick the apps it should close.';
}

// ---- week grid ----

export interface WeekWindow {
  start: number;
  end: number;
}

const DEFAULT_WINDOW_START = 8 * 60;
const DEFAULT_WINDOW_END = 23 * 60;
const AXIS_STEP = 180;
const MIN_BLOCK_PERCENT = 1.5;

/** Hours the grid shows: at least 08:00–23:00, stretched to every schedule, on or off. */
export function weekWindow(schedules: readonly Schedule[]): WeekWindow {
  let start = DEFAULT_WINDOW_START;
  let end = DEFAULT_WINDOW_END;
  for (const s of schedules) {
    start = Math.min(start, Math.floor(s.start_minutes / 60) * 60);
    end = Math.max(end, Math.ceil(s.end_minutes / 60) * 60);
  }
  if (end === start) end = start + 60;
  return { start, end };
}

function hourLabel(minutes: number): string {
  const hour = Math.floor(minutes / 60) % 24;
  return `${hour % 12 === 0 ? 12 : hour % 12} ${hour < 12 ? 'am' : 'pm'}`;
}

/** Every three hours from the window's start up to its end. */
export function axisLabels(window: WeekWindow): string[] {
  const labels: string[] = [];
  for (let t = window.start; t <= window.end; t += AXIS_STEP) labels.push(hourLabel(t));
  return labels;
}

const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

function percentOf(window: WeekWindow, minutes: number): number {
  return ((minutes - window.start) / (window.end - window.start)) * 100;
}

export interface WeekBlock {
  schedule: Schedule;
  /** Percent of the column's height. */
  top: number;
  height: number;
  evening: boolean;
}

function block(schedule: Schedule, window: WeekWindow, from: number, to: number): WeekBlock {
  const top = clampPercent(percentOf(window, from));
  const bottom = clampPercent(percentOf(window, to));
  return { schedule, top, height: Math.max(bottom - top, MIN_BLOCK_PERCENT), evening: isEveningRule(schedule) };
}

/**
 * The blocks of each day column, Monday first. A window past midnight is drawn twice on its
 * own day: its evening to the grid's end, and the grid's start to its morning end.
 */
export function weekBlocks(schedules: readonly Schedule[], window: WeekWindow): WeekBlock[][] {
  const columns: WeekBlock[][] = DAY_BITS.map(() => []);
  for (const s of schedules) {
    if (!s.enabled) continue;
    const parts: [number, number][] =
      s.start_minutes > s.end_minutes
        ? [
            [s.start_minutes, window.end],
            [window.start, s.end_minutes],
          ]
        : [[s.start_minutes, s.end_minutes]];
    for (const bit of DAY_BITS) {
      if (!hasDay(s.days_of_week, bit)) continue;
      for (const [from, to] of parts) columns[bit]?.push(block(s, window, from, to));
    }
  }
  return columns;
}

/** Where the now line sits, in percent, or null when the clock is outside the grid's hours. */
export function nowLinePercent(window: WeekWindow, now: Date): number | null {
  const m = minuteOfDay(now);
  if (m < window.start || m > window.end) return null;
  return percentOf(window, m);
}

export function blockTooltip(schedule: Schedule): string {
  return `${schedule.name} · ${timeRange(schedule)}`;
}

/** The grid's description for assistive technology. */
export function weekDescription(schedules: readonly Schedule[]): string {
  const sentences = schedules
    .filter((s) => s.enabled)
    .map(
      (s) =>
        `${s.name} ${formatTime(s.start_minutes)} to ${formatTime(s.end_minutes)} on ${daysLabel(s.days_of_week)}`,
    );
  return `Schedules this week. ${sentences.join('. ')}`;
}

// ---- dialogs ----

export interface ScheduleForm {
  name: string;
  daysOfWeek: number;
  /** "HH:MM" as the time fields hold it. */
  from: string;
  to: string;
  appIds: readonly number[];
  /** Installed programs picked that are not tracked yet: tracked when the schedule is saved. */
  newPrograms?: readonly NewProgram[];
}

export function isFormValid(form: ScheduleForm): boolean {
  const apps = form.appIds.length + (form.newPrograms?.length ?? 0);
  return form.name.trim() !== '' && apps > 0 && (form.daysOfWeek & EVERY_DAY) !== 0;
}

/** Adds the id at the end, or takes it out: the order of selection is the stored order. */
export function toggleId(ids: readonly number[], id: number): number[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}
