// Polls read the same rows back most of the time; keeping the value already held lets React
// skip the render, so an idle page does no work between answers that change something.

/** Whether two values read back from the program (JSON data: plain objects, arrays, scalars) are equal. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((item, i) => sameValue(item, other[i]));
  }
  if (Object.getPrototypeOf(a) !== Object.prototype || Object.getPrototypeOf(b) !== Object.prototype) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((k) => Object.hasOwn(right, k) && sameValue(left[k], right[k]));
}

/** A state updater that keeps the value held when `next` equals it, so the setter renders nothing. */
export function unlessSame<T>(next: T): (held: T) => T {
  return (held) => (sameValue(held, next) ? held : next);
}
