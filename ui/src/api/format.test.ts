import { describe, expect, it, vi } from 'vitest';

import { describeValue, logArgumentsAsText } from './format';

describe('describeValue', () => {
  const cyclic: Record<string, unknown> = { name: 'loop' };
  cyclic.self = cyclic;
  it.each([
    ['a text', 'database is locked', 'database is locked'],
    ['an Error', new Error('boom'), 'Error: boom'],
    ['a TypeError', new TypeError('x is undefined'), 'TypeError: x is undefined'],
    ['an object with a message', { message: 'disk full', code: 28 }, 'disk full'],
    ['a plain object', { app_id: 3, seconds: 61 }, '{"app_id":3,"seconds":61}'],
    ['an array', [1, 'a'], '[1,"a"]'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['a number', 42, '42'],
    ['a cyclic object', cyclic, '[object Object]'],
  ])('%s reads as %j', (_case, value, text) => {
    expect(describeValue(value)).toBe(text);
  });

  it('never answers "[object Object]" for an object JSON can write', () => {
    expect(describeValue({ nested: { deep: true } })).not.toContain('[object Object]');
  });
});

describe('logArgumentsAsText', () => {
  it('hands every level plain text and leaves texts alone', () => {
    const seen: unknown[][] = [];
    const record = (...args: unknown[]) => seen.push(args);
    const target = { log: record, info: record, warn: record, error: record, debug: record };
    logArgumentsAsText(target);
    target.warn('[onboarding] backfill complete:', { imported: 2 });
    target.error('[focus] failed:', new Error('gone'), 7);
    target.log('plain');
    expect(seen).toEqual([
      ['[onboarding] backfill complete:', '{"imported":2}'],
      ['[focus] failed:', 'Error: gone', '7'],
      ['plain'],
    ]);
  });

  it("is installed on the page console in the shell's WebKit view only", async () => {
    const original = console.warn;
    const spy = vi.fn();
    console.warn = spy;
    try {
      vi.resetModules();
      await import('./bridge');
      console.warn('[x]', { a: 1 });
      expect(spy).toHaveBeenLastCalledWith('[x]', { a: 1 });

      // A shell's bridge in an ordinary browser (the loopback test bridge) keeps objects.
      const { installFakeShell, removeFakeShell } = await import('../test/fakeShell');
      installFakeShell();
      vi.resetModules();
      await import('./bridge');
      console.warn('[x]', { a: 1 });
      expect(spy).toHaveBeenLastCalledWith('[x]', { a: 1 });

      window.webkit = { messageHandlers: {} };
      vi.resetModules();
      await import('./bridge');
      console.warn('[x]', { a: 1 });
      expect(spy).toHaveBeenLastCalledWith('[x]', '{"a":1}');
      removeFakeShell();
    } finally {
      console.warn = original;
      delete window.webkit;
    }
  });
});
