// When a lock ends, in the user's own clock.

/** When a lock ends, as the backend words it: "HH:MM" today, else "Mon 14:30". */
export function lockEndText(untilMs: number, nowMs: number = Date.now()): string {
  const until = new Date(untilMs);
  const now = new Date(nowMs);
  const hhmm = `${String(until.getHours()).padStart(2, '0')}:${String(until.getMinutes()).padStart(2, '0')}`;
  const sameDay =
    until.getFullYear() === now.getFullYear() && until.getMonth() === now.getMonth() && until.getDate() === now.getDate();
  if (sameDay) return hhmm;
  return `${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][until.getDay()]} ${hhmm}`;
}
