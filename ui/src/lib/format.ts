// Durations and dates as the pages print them.

function hoursAndMinutes(h: number, m: number): string {
  if (h === 0) return `${m} m`;
  if (m === 0) return `${h} h`;
  return `${h} h ${m} m`;
}

// Negative, fractional and non-numeric inputs all come from arithmetic on backend
// figures; none of them should ever print as "NaN m" or "-1 m".
function wholeNonNegative(value: number): number {
  return Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

/** "{h} h {m} m", with the zero part left out; under a minute is "0 m". */
export function formatSeconds(seconds: number): string {
  const s = wholeNonNegative(seconds);
  return hoursAndMinutes(Math.floor(s / 3600), Math.floor((s % 3600) / 60));
}

/** As `formatSeconds`, for a count of minutes. */
export function formatMinutes(minutes: number): string {
  const s = wholeNonNegative(minutes);
  return hoursAndMinutes(Math.floor(s / 60), s % 60);
}

/** The local calendar date of `date` as "YYYY-MM-DD". */
export function ymd(date: Date): string {
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${date.getFullYear()}-${month}-${day}`;
}

/** Today's local date as "YYYY-MM-DD": the backend keys usage by local day. */
export function localDateToday(): string {
  return ymd(new Date());
}

/** "1 app", "2 apps": the noun with an "s" unless there is exactly one. */
export function plural(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}
