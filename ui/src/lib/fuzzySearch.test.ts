import { describe, expect, it } from 'vitest';

import { fuzzySearch } from './fuzzySearch';

interface Row {
  name: string;
  publisher?: string | null;
}

const byName = { fields: (r: Row) => [r.name, r.publisher] };

function names(results: { item: Row }[]): string[] {
  return results.map((r) => r.item.name);
}

describe('fuzzySearch scoring of one token', () => {
  const code = [{ name: 'visual studio code' }];

  it.each([
    ['stu', 100, 'a word starts with it'],
    ['STUDIO', 100, 'case is ignored'],
    ['udi', 30, 'inside a word'],
    ['vsc', 10, 'its letters in order'],
  ])('%s scores %i (%s)', (query, score) => {
    expect(fuzzySearch(query, code, byName)).toEqual([{ item: code[0], score }]);
  });

  it.each([
    ['vs', 'too short for the letters-in-order rule'],
    ['csv', 'letters out of order'],
    ['xyz', 'letters absent'],
  ])('%s finds nothing (%s)', (query) => {
    expect(fuzzySearch(query, code, byName)).toEqual([]);
  });

  it.each([
    ['my_app', 'app', 100],
    ['foo-bar.exe', 'bar', 100],
    ['foo-bar.exe', 'exe', 100],
    ['notepad++', '++', 30],
    ['café crème', 'crè', 100],
    ['abcabd', 'abd', 30],
  ])('in %j the token %j scores %i: only a-z and 0-9 make words', (text, token, score) => {
    expect(fuzzySearch(token, [{ name: text }], byName)[0]?.score).toBe(score);
  });

  it('takes the best field for each token and skips empty fields', () => {
    const rows: Row[] = [{ name: 'xstudio', publisher: 'Studio Ltd' }, { name: 'xstudio', publisher: null }];
    expect(fuzzySearch('stu', rows, byName).map((r) => r.score)).toEqual([100, 30]);
  });
});

describe('fuzzySearch over several tokens', () => {
  const rows: Row[] = [
    { name: 'Slack', publisher: 'Slack Technologies' },
    { name: 'Huddle' },
    { name: 'Slack Huddle' },
    { name: 'Discord', publisher: 'Huddle Inc' },
  ];

  it('keeps only items where every word matches, adding the scores', () => {
    expect(fuzzySearch('sla hud', rows, byName)).toEqual([{ item: rows[2], score: 200 }]);
  });

  it('lets the words match different fields', () => {
    expect(fuzzySearch('disc  huddle', rows, byName)).toEqual([{ item: rows[3], score: 200 }]);
  });

  it('orders by score, highest first, keeping the given order for equal scores', () => {
    const list: Row[] = [{ name: 'b-lack' }, { name: 'alpha slack' }, { name: 'xslack' }, { name: 'slack two' }];
    const results = fuzzySearch('slack', list, byName);
    expect(names(results)).toEqual(['alpha slack', 'slack two', 'xslack']);
    expect(results.map((r) => r.score)).toEqual([100, 100, 30]);
  });

  it('drops items below the threshold', () => {
    const list: Row[] = [{ name: 'visual code' }, { name: 'visual decoder' }];
    expect(names(fuzzySearch('vis cod', list, { ...byName, threshold: 150 }))).toEqual(['visual code']);
    expect(names(fuzzySearch('vis cod', list, { ...byName, threshold: 200 }))).toEqual(['visual code']);
    expect(names(fuzzySearch('vis cod', list, { ...byName, threshold: 201 }))).toEqual([]);
  });
});

describe('fuzzySearch limits and empty queries', () => {
  const rows: Row[] = [{ name: 'a one' }, { name: 'b one' }, { name: 'c one' }];

  it.each([[''], ['   '], [null], [undefined]])('%j returns every item with score 0 in order', (query) => {
    expect(fuzzySearch(query, rows, byName)).toEqual(rows.map((item) => ({ item, score: 0 })));
  });

  it('cuts to maxResults after ordering, with or without a query', () => {
    expect(names(fuzzySearch('', rows, { ...byName, maxResults: 2 }))).toEqual(['a one', 'b one']);
    expect(names(fuzzySearch('one', rows, { ...byName, maxResults: 1 }))).toEqual(['a one']);
    expect(fuzzySearch('one', rows, { ...byName, maxResults: 0 })).toEqual([]);
    expect(names(fuzzySearch('one', rows, { ...byName, maxResults: 10 }))).toHaveLength(3);
  });
});
