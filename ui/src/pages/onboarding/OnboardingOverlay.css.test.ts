// The welcome's halos are big soft discs over most of the window. These checks read the
// style sheet: whatever moves them, or blurs them, is paid for in whole-window repaints.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

const css = readFileSync(resolve(import.meta.dirname, 'OnboardingOverlay.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

/** Every rule as its selector and declarations, outside at-rules' own blocks. */
const rules = [...css.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({
  selector: (m[1] ?? '').trim(),
  body: m[2] ?? '',
}));

const onHalo = (selector: string) => selector.split(',').some((s) => /\.onboarding__halo\b/.test(s));

describe('the welcome halos', () => {
  // Stepped or smooth, each change of a halo repaints most of the window in software: a
  // welcome left open would keep a core busy.
  it('hold still: nothing animates or transitions them', () => {
    const moving = rules
      .filter((r) => onHalo(r.selector))
      .filter((r) => /(^|;|\s)(animation|animation-name|transition)\s*:/.test(r.body))
      .map((r) => r.selector);
    expect(moving).toEqual([]);
  });

  it('are soft through their gradient, not through a blur filter', () => {
    const blurred = rules.filter((r) => onHalo(r.selector) && /(^|;|\s)filter\s*:/.test(r.body)).map((r) => r.selector);
    expect(blurred).toEqual([]);
    expect(rules.some((r) => r.selector === '.onboarding__halo::before' && /radial-gradient/.test(r.body))).toBe(true);
  });
});
