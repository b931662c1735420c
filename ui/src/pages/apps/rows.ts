// The Apps page's rows and texts, as pure functions of what the backend answered.

import {
  CATEGORIES,
  CATEGORY_LABEL,
  categorize,
  type App,
  type AppTime,
  type Category,
  type InstalledApp,
} from '../../api';
import { EVERY_DAY, limitDays } from '../../lib/appLimits';
import { exeBasename } from '../../lib/exePath';
import { iconPath, installedKey, installedPath, trackedLookup } from '../../lib/programs';
import { fuzzySearch } from '../../lib/fuzzySearch';
import { formatMinutes, formatSeconds, localDateToday, plural } from '../../lib/format';
import { decideAppLimit, type LimitStatus } from '../../lib/limitState';
import { formatDaysOfWeek } from '../../lib/limitText';

export const DEFAULT_LIMIT_MINUTES = 60;
/** How many of today's programs the page asks for. */
export const TOP_APPS_LIMIT = 200;

export type AppFilter = 'all' | 'limit';

export const APP_FILTERS: readonly { id: AppFilter; label: string }[] = [
  { id: 'all', label: 'All apps' },
  { id: 'limit', label: 'With a limit' },
];

export const UNKNOWN_PROGRAM_TOOLTIP = "Quorvel can't tell which program this is, so a limit would never apply.";

export interface AppRow {
  key: string;
  discovered: InstalledApp;
  trackedRow: App | null;
  category: string;
  todaySeconds: number;
  /**
   * The key names an executable. A key made from the display name matches no running
   * program, so a limit stored under it could never apply.
   */
  limitable: boolean;
}

function rowCategory(tracked: App | null, guess: () => Category): string {
  return tracked && tracked.category ? tracked.category : guess();
}

/**
 * Installed programs of kind "app" in scan order, one row per key, then the programs used
 * today that none of them stands for. Each of today's programs counts in one row only: an
 * installed row has the time of every program under its key.
 */
export function buildRows(
  installed: readonly InstalledApp[],
  tracked: readonly App[],
  topApps: readonly AppTime[],
): AppRow[] {
  const trackedFor = trackedLookup(tracked);
  const secondsByKey = new Map<string, number>();
  for (const top of topApps) {
    const key = exeBasename(top.bundle_id);
    secondsByKey.set(key, (secondsByKey.get(key) ?? 0) + (top.seconds ?? 0));
  }

  const rows: AppRow[] = [];
  const installedKeys = new Set<string>();
  for (const app of installed) {
    if (app.kind !== 'app') continue;
    const { key, limitable } = installedKey(app);
    // Two launchers of one program (or two copies of one file name) are one row: the first.
    if (installedKeys.has(key)) continue;
    installedKeys.add(key);
    const trackedRow = trackedFor(installedPath(app, key));
    rows.push({
      key,
      discovered: app,
      trackedRow,
      category: rowCategory(
        trackedRow,
        () => categorize(app.display_name, app.publisher, app.install_location, app.kind).category,
      ),
      todaySeconds: secondsByKey.get(key) ?? 0,
      limitable,
    });
  }

  for (const top of topApps) {
    const key = exeBasename(top.bundle_id);
    if (key === '' || installedKeys.has(key)) continue;
    const name = top.display_name || key;
    // A limit set elsewhere (the Today page stores the full path) belongs to this row too.
    const trackedRow = trackedFor(top.bundle_id);
    rows.push({
      key,
      discovered: {
        display_name: name,
        publisher: '',
        install_location: top.bundle_id,
        display_icon: top.bundle_id,
        kind: 'app',
      },
      trackedRow,
      category: rowCategory(trackedRow, () => categorize(name, '', top.bundle_id, 'app').category),
      todaySeconds: top.seconds ?? 0,
      limitable: true,
    });
  }
  return rows;
}

export function isCategory(value: string): value is Category {
  return (CATEGORIES as readonly string[]).includes(value);
}

export function categoryLabel(category: string): string {
  return isCategory(category) ? CATEGORY_LABEL[category] : CATEGORY_LABEL.other;
}

export function limitMinutes(row: AppRow): number {
  return row.trackedRow?.daily_limit_minutes ?? 0;
}

export const hasLimit = (row: AppRow): boolean => limitMinutes(row) > 0;

/** The rows shown for a search and a filter, in the order they are shown. */
export function visibleRows(rows: readonly AppRow[], query: string, filter: AppFilter): AppRow[] {
  const found = fuzzySearch(query, rows, {
    fields: (r) => [
      r.discovered.display_name,
      r.discovered.publisher ?? '',
      exeBasename(iconPath(r.discovered.display_icon)),
      categoryLabel(r.category),
    ],
  }).map((f) => f.item);
  const kept = filter === 'limit' ? found.filter(hasLimit) : found;
  if (query.trim() !== '') return kept;
  return kept.sort(
    (a, b) => b.todaySeconds - a.todaySeconds || a.discovered.display_name.localeCompare(b.discovered.display_name),
  );
}

export interface AppCounts {
  rows: number;
  limited: number;
  /** Installed programs of kind "app", each key once, for the search placeholder. */
  installed: number;
}

export function appCounts(rows: readonly AppRow[], installed: readonly InstalledApp[]): AppCounts {
  return {
    rows: rows.length,
    limited: rows.filter(hasLimit).length,
    installed: new Set(installed.filter((a) => a.kind === 'app').map((a) => installedKey(a).key)).size,
  };
}

/** The second line under a row's name. */
export function rowSubtitle(row: AppRow): string {
  return row.discovered.publisher || exeBasename(iconPath(row.discovered.display_icon)) || row.key;
}

export type LimitTone = 'over' | 'near' | 'ok' | 'none';

export interface LimitView {
  limited: boolean;
  tone: LimitTone;
  /** The line under today's time; null when not limited. */
  usage: string | null;
  pill: string;
  pillTitle: string;
  nameTitle: string;
  /** The accessible name of the name and the pill buttons. */
  ariaLabel: string;
  /** 0 to 100. */
  fill: number;
}

const TONE: Readonly<Record<LimitStatus, LimitTone>> = { none: 'none', track: 'ok', near: 'near', over: 'over' };

/**
 * A row's limit texts. Over, near and the figures follow the monitor's rule with today's
 * extension, like the Today page; the pill and its tooltip name the limit as set.
 */
export function limitView(row: AppRow, today: string = localDateToday()): LimitView {
  const name = row.discovered.display_name;
  const minutes = limitMinutes(row);
  const decision = decideAppLimit(row.trackedRow, row.todaySeconds, today);
  if (!(minutes > 0) || decision.status === 'none') {
    return {
      limited: false,
      tone: 'none',
      usage: null,
      pill: 'No limit',
      pillTitle: `No time limit on ${name}. Click to set one.`,
      nameTitle: `Set a limit on ${name}`,
      ariaLabel: `${name} — no limit. Set one.`,
      fill: 0,
    };
  }
  const seconds = row.todaySeconds;
  const mask = limitDays(row.trackedRow?.block_days_of_week);
  const amount = formatMinutes(minutes);
  const schedule = mask === EVERY_DAY ? `${amount} daily` : `${amount} ${formatDaysOfWeek(mask)}`;
  const tone = TONE[decision.status];
  const over = tone === 'over';
  const pill = over ? `Over ${amount}` : schedule;
  let usage: string;
  if (seconds <= 0) usage = 'not used';
  // Under a whole minute over would read "+0 m over"; the pill already says it is over.
  else if (over && decision.overSeconds >= 60) usage = `+${formatSeconds(decision.overSeconds)} over`;
  else usage = `of ${formatSeconds(decision.limitSeconds)} limit`;
  return {
    limited: true,
    tone,
    usage,
    pill,
    pillTitle: `${schedule}. Click to change.`,
    nameTitle: `Edit the limit on ${name}`,
    ariaLabel: `${name} — ${pill}. Edit the limit.`,
    fill: Math.min(100, Math.max(0, decision.fill * 100)),
  };
}

export const PILL_CLASS: Readonly<Record<LimitTone, string>> = {
  over: 'pill-over',
  near: 'pill-near',
  ok: 'pill-ok',
  none: 'pill-quiet',
};

export const BAR_CLASS: Readonly<Record<LimitTone, string>> = {
  over: 'bar-coral',
  near: 'bar-warn',
  ok: 'bar-sage',
  none: '',
};

/** The rows a selection stands for: shown, limitable and ticked, in list order. */
export function selectedRows(shown: readonly AppRow[], selected: ReadonlySet<string>): AppRow[] {
  return shown.filter((r) => r.limitable && selected.has(r.key));
}

/** The rows "Select all" would tick. */
export const selectableRows = (shown: readonly AppRow[]): AppRow[] => shown.filter((r) => r.limitable);

export function selectionText(selectedCount: number, selectableCount: number): string {
  const rest = selectableCount - selectedCount;
  const where = rest <= 0 ? ' · every app in this list' : ` · ${rest} more in this list`;
  return `${plural(selectedCount, 'app')} selected${where}`;
}

/** The name the add-app dialog gives a picked file: its last part without the extension. */
export function displayNameFromPath(path: string): string {
  const file = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = file.lastIndexOf('.');
  const stem = dot >= 0 ? file.slice(0, dot) : file;
  return stem === '' ? 'App' : stem;
}

export interface Box {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export interface Size {
  width: number;
  height: number;
}

export const LISTBOX_FALLBACK_SIZE: Size = { width: 224, height: 220 };
const GAP = 6;
const MARGIN = 8;

/** Where the category list goes: below the button, else above it, always inside the window. */
export function placeListbox(button: Box, list: Size, window: Size): { top: number; left: number } {
  let top = button.bottom + GAP;
  if (top + list.height > window.height - MARGIN) {
    top = button.top - GAP - list.height;
    if (top < MARGIN) top = Math.max(MARGIN, window.height - list.height - MARGIN);
  }
  let left = button.left;
  if (left + list.width > window.width - MARGIN) left = Math.max(MARGIN, window.width - list.width - MARGIN);
  return { top, left };
}
