// Answers the backend gives as lists: null when it has nothing, nothing at all outside the shell.

/** The answer when it is a list, else an empty one. */
export function listOr<T>(value: readonly T[] | T[] | null | undefined): T[];
/** The same for an answer of unknown shape (a cached value): a list is taken as a list of T. */
export function listOr<T>(value: unknown): T[];
export function listOr<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
