// Calendar days as "YYYY-MM-DD" strings. The arithmetic runs on UTC midnights, so it
// counts calendar days whatever the local zone and its daylight-saving changes.

const DAY_MS = 86400000;

function utcMs(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return Date.UTC(y ?? 1970, (m ?? 1) - 1, d ?? 1);
}

function fromUtcMs(ms: number): string {
  const day = new Date(ms);
  const month = String(day.getUTCMonth() + 1).padStart(2, '0');
  const dom = String(day.getUTCDate()).padStart(2, '0');
  return `${String(day.getUTCFullYear()).padStart(4, '0')}-${month}-${dom}`;
}

/** The day `n` days after `date` (before it when `n` is negative). */
export function addDays(date: string, n: number): string {
  return fromUtcMs(utcMs(date) + n * DAY_MS);
}

/** Whole days from `from` to `to`; negative when `to` comes first. */
export function daysBetween(from: string, to: string): number {
  return Math.round((utcMs(to) - utcMs(from)) / DAY_MS);
}

/** 0 for Sunday … 6 for Saturday. */
export function weekdayOf(date: string): number {
  return new Date(utcMs(date)).getUTCDay();
}

/** 0 for January … 11 for December. */
export function monthOf(date: string): number {
  return new Date(utcMs(date)).getUTCMonth();
}

/** The `count` days ending with `today`, oldest first. */
export function dayList(today: string, count: number): string[] {
  const end = utcMs(today);
  const days: string[] = [];
  for (let i = count - 1; i >= 0; i--) days.push(fromUtcMs(end - i * DAY_MS));
  return days;
}

// Building a formatter costs far more than using one, and a year of labels uses one 365 times.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ''}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' });
    formatters.set(key, found);
  }
  return found;
}

const format = (date: string, locale: string | undefined, options: Intl.DateTimeFormatOptions) =>
  formatter(locale, options).format(new Date(utcMs(date)));

/** "Mon". */
export const shortWeekday = (date: string, locale?: string) => format(date, locale, { weekday: 'short' });

/** "Mar 9". */
export const shortMonthDay = (date: string, locale?: string) =>
  format(date, locale, { month: 'short', day: 'numeric' });

/** "Monday, Mar 9". */
export const longDay = (date: string, locale?: string) =>
  format(date, locale, { weekday: 'long', month: 'short', day: 'numeric' });

/** "Mon, Mar 9". */
export const shortDay = (date: string, locale?: string) =>
  format(date, locale, { weekday: 'short', month: 'short', day: 'numeric' });
