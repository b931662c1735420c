// Token search behind the search fields: every word of the query must match some field.

export interface FuzzySearchOptions<T> {
  /** The texts of an item to search in; null counts as empty. */
  fields: (item: T) => readonly (string | null | undefined)[];
  /** The least total score an item needs to be kept (default 0). */
  threshold?: number;
  maxResults?: number;
}

export interface FuzzyResult<T> {
  item: T;
  score: number;
}

const WORD_CHAR = /[a-z0-9]/;

function isWordStart(text: string, index: number): boolean {
  return WORD_CHAR.test(text.charAt(index)) && (index === 0 || !WORD_CHAR.test(text.charAt(index - 1)));
}

function isSubsequence(token: readonly string[], text: string): boolean {
  let at = 0;
  for (const ch of token) {
    const found = text.indexOf(ch, at);
    if (found < 0) return false;
    at = found + ch.length;
  }
  return true;
}

/** 100 when a word of the text begins with the token, 30 inside a word, 10 for its letters in order, else 0. */
function fieldScore(token: string, text: string): number {
  let contains = false;
  for (let at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1)) {
    contains = true;
    if (isWordStart(text, at)) return 100;
  }
  if (contains) return 30;
  // Short tokens would match almost anything as a scattered subsequence.
  const chars = Array.from(token);
  if (chars.length >= 3 && isSubsequence(chars, text)) return 10;
  return 0;
}

function cut<T>(list: T[], maxResults: number | undefined): T[] {
  if (typeof maxResults !== 'number' || list.length <= maxResults) return list;
  return list.slice(0, Math.max(0, Math.floor(maxResults)));
}

export function fuzzySearch<T>(
  query: string | null | undefined,
  items: readonly T[],
  options: FuzzySearchOptions<T>,
): FuzzyResult<T>[] {
  const q = (query ?? '').trim();
  if (q === '') return cut(items.map((item) => ({ item, score: 0 })), options.maxResults);

  const tokens = q.toLowerCase().split(/\s+/);
  const threshold = options.threshold ?? 0;
  const kept: FuzzyResult<T>[] = [];

  for (const item of items) {
    const texts = options.fields(item).map((t) => (t ?? '').toLowerCase()).filter((t) => t !== '');
    let total = 0;
    let allMatch = true;
    for (const token of tokens) {
      let best = 0;
      for (const text of texts) {
        best = Math.max(best, fieldScore(token, text));
        if (best === 100) break;
      }
      if (best === 0) {
        allMatch = false;
        break;
      }
      total += best;
    }
    if (allMatch && total >= threshold) kept.push({ item, score: total });
  }

  // Array sort is stable, so equal scores keep the caller's order.
  kept.sort((a, b) => b.score - a.score);
  return cut(kept, options.maxResults);
}
