// Text for values that reach a log line or a message: the desktop shell's web view writes
// console arguments as plain text, where an object would read "[object Object]".

/** A text as it is, an error as "Name: message", an object with a text `message` as that text, anything else as JSON. */
export function describeValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return String(value);
  if (value === null || typeof value !== 'object') return String(value);
  const message = (value as { message?: unknown }).message;
  if (typeof message === 'string') return message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // A cycle or a BigInt inside: fall through.
  }
  return Object.prototype.toString.call(value);
}

type ConsoleLevel = 'log' | 'info' | 'warn' | 'error' | 'debug';
const LEVELS: ConsoleLevel[] = ['log', 'info', 'warn', 'error', 'debug'];

/** Makes every console line's arguments plain text, so the shell's log shows what was meant. */
export function logArgumentsAsText(target: Pick<Console, ConsoleLevel>): void {
  for (const level of LEVELS) {
    const original = target[level].bind(target);
    target[level] = (...args: unknown[]) => original(...args.map(describeValue));
  }
}
