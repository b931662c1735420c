// The year heat map's levels, grid and texts, as pure functions of the day series.

import { formatMinutes } from '../../lib/format';
import { addDays, daysBetween, monthOf, shortDay, weekdayOf } from './days';
import { highestDay, type YearDay } from './rows';

export type HeatLevel = 0 | 1 | 2 | 3 | 4;

/** A day's level by its minutes: none, under 1 h, under 4 h, under 8 h, 8 h and more. */
export function heatLevel(minutes: number): HeatLevel {
  if (!(minutes > 0)) return 0;
  if (minutes < 60) return 1;
  if (minutes < 240) return 2;
  if (minutes < 480) return 3;
  return 4;
}

export const HEAT_LEVEL_NAMES: readonly string[] = ['0', 'under 1 h', 'under 4 h', 'under 8 h', '8 h and over'];

export const heatCellClass = (level: HeatLevel) => `heatmap-cell-l${level}`;

// Drawing units: 13-unit cells 3 apart, row labels in the first 20, month labels in the top 14.
export const CELL = 13;
export const CELL_GAP = 3;
export const CELL_RADIUS = 3;
export const PITCH = CELL + CELL_GAP;
export const LEFT = 20;
export const TOP = 14;
export const LABEL_SIZE = 9;

const MONTH_LABELS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** Sunday to Saturday; only every other weekday is named. */
export const ROW_LABELS: readonly string[] = ['', 'Mon', '', 'Wed', '', 'Fri', ''];

export interface HeatCell {
  date: string;
  minutes: number;
  level: HeatLevel;
  month: number;
  column: number;
  /** 0 for Sunday … 6 for Saturday. */
  row: number;
}

export interface HeatGrid {
  columns: number;
  cells: HeatCell[];
  monthLabels: { column: number; label: string }[];
  width: number;
  height: number;
}

/** Weeks as columns from the Sunday on or before the first day, through today. */
export function buildHeatGrid(year: readonly YearDay[], today: string): HeatGrid {
  const first = year.reduce((min, d) => (d.date < min ? d.date : min), year[0]?.date ?? today);
  const start = addDays(first, -weekdayOf(first));
  const columns = Math.max(1, Math.floor(daysBetween(start, today) / 7) + 1);
  const minutes = new Map(year.map((d) => [d.date, d.minutes]));

  const cells: HeatCell[] = [];
  const monthLabels: HeatGrid['monthLabels'] = [];
  let lastLabel = -1;
  const skip = daysBetween(start, first);
  const end = daysBetween(start, today);
  for (let position = skip; position <= end; position++) {
    const date = addDays(start, position);
    const column = Math.floor(position / 7);
    const month = monthOf(date);
    // The column's first cell names its month, unless the label before already did.
    const firstOfColumn = position === skip || position % 7 === 0;
    if (firstOfColumn && month !== lastLabel) {
      monthLabels.push({ column, label: MONTH_LABELS[month] ?? '' });
      lastLabel = month;
    }
    const m = minutes.get(date) ?? 0;
    cells.push({ date, minutes: m, level: heatLevel(m), month, column, row: position % 7 });
  }
  return { columns, cells, monthLabels, width: columns * PITCH + LEFT, height: 7 * PITCH + TOP };
}

export interface YearSummary {
  first: string;
  busiest: YearDay | undefined;
  totalMinutes: number;
  days: number;
}

export function yearSummary(year: readonly YearDay[], today: string): YearSummary {
  return {
    first: year.reduce((min, d) => (d.date < min ? d.date : min), year[0]?.date ?? today),
    busiest: highestDay(year),
    totalMinutes: year.reduce((total, d) => total + d.minutes, 0),
    days: year.length,
  };
}

export function heatMapLabel(summary: YearSummary, today: string, locale?: string): string {
  const { busiest, totalMinutes, days } = summary;
  let text = `Time on device per day, ${shortDay(summary.first, locale)} – ${shortDay(today, locale)}. `;
  if (totalMinutes > 0 && busiest) {
    text += `Busiest day ${formatMinutes(busiest.minutes)} on ${shortDay(busiest.date, locale)}. `;
  }
  return `${text}Total ${formatMinutes(totalMinutes)} across ${days} ${days === 1 ? 'day' : 'days'}.`;
}

export function heatMapFootnote(summary: YearSummary, locale?: string): string {
  const { busiest, totalMinutes } = summary;
  if (!(totalMinutes > 0) || !busiest) return 'No time recorded in this window yet.';
  const day = shortDay(busiest.date, locale);
  return `Busiest day: ${formatMinutes(busiest.minutes)} on ${day}. ${formatMinutes(totalMinutes)} in total.`;
}
