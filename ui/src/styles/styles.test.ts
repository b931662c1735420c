// The style sheet is plain CSS, so nothing flags a misspelt token: a var() naming nothing
// silently falls back to the property's initial value. These checks read the files.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

const read = (name: string) => readFileSync(resolve(import.meta.dirname, name), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

const SHEETS = ['base.css', 'components.css', 'utilities.css', 'tokens.css'] as const;
const tokens = read('tokens.css');

// The declarations of the first rule whose selector list is exactly `selector`.
function block(css: string, selector: string): string {
  const at = css.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no rule for ${selector}`);
  return css.slice(at, css.indexOf('}', at));
}

const declared = (css: string) => new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));

describe('design tokens', () => {
  const dark = declared(block(tokens, ':root,\n:root.dark'));
  const light = declared(block(tokens, ':root.light'));
  const all = declared(tokens);

  it.each(SHEETS)('every var() in %s names a declared token', (sheet) => {
    const used = [...read(sheet).matchAll(/var\((--[\w-]+)/g)].map((m) => m[1]);
    expect(used.length).toBeGreaterThan(0);
    expect(used.filter((name) => !all.has(name!))).toEqual([]);
  });

  it('light overrides only tokens that dark already has', () => {
    expect([...light].filter((name) => !dark.has(name))).toEqual([]);
  });

  it('keeps every -rgb triple beside its colour, in both themes', () => {
    for (const name of dark) {
      if (!name?.endsWith('-rgb')) continue;
      expect(dark.has(name.slice(0, -'-rgb'.length)), name).toBe(true);
    }
    // A light triple with no dark colour built from it would change nothing.
    expect([...light].filter((n) => n?.endsWith('-rgb') && !dark.has(n))).toEqual([]);
  });
});

describe('fonts', () => {
  const faces = [...read('fonts.css').matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1] ?? '');
  const require = createRequire(resolve(import.meta.dirname, 'fonts.css'));
  const prop = (face: string, name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(face)?.[1]?.trim();

  it('declares the three families, Latin subset only, swapping in when loaded', () => {
    expect(faces.map((f) => [prop(f, 'font-family'), prop(f, 'font-weight'), prop(f, 'font-display')])).toEqual([
      ["'Inter'", '100 900', 'swap'],
      ["'Fraunces'", '200 700', 'swap'],
      ["'JetBrains Mono'", '400 600', 'swap'],
    ]);
  });

  it.each(faces.map((f) => [/url\('([^']+)'\)/.exec(f)?.[1] ?? '']))('%s is an installed Latin file', (url) => {
    expect(url).toMatch(/-latin-wght-normal\.woff2$/);
    expect(existsSync(require.resolve(url))).toBe(true);
  });
});

describe('endless animations', () => {
  // Every style sheet of the interface, comments dropped.
  const sheets = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const full = resolve(dir, entry.name);
      if (entry.isDirectory()) return sheets(full);
      return entry.name.endsWith('.css') ? [full] : [];
    });
  const idleRule = /\.window-idle\s*:is\(([^)]*)\)\s*\{([^}]*)\}/.exec(read('base.css'));

  it('all wait while the window is idle', () => {
    expect(idleRule?.[2]).toMatch(/animation-play-state:\s*paused/);
    const held = new Set((idleRule?.[1] ?? '').split(',').map((s) => s.trim()));
    const endless: string[] = [];
    for (const file of sheets(resolve(import.meta.dirname, '..'))) {
      const css = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
      for (const m of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
        if (/\binfinite\b/.test(m[2] ?? '')) endless.push(...(m[1] ?? '').split(',').map((s) => s.trim()));
      }
    }
    expect(endless.length).toBeGreaterThan(0);
    expect(endless.filter((selector) => !held.has(selector))).toEqual([]);
  });
});
