// The welcome's halos breathe, which gives each one a compositing layer of its own; WebKit
// cuts such a layer's own filter at its box, so a blur on the breathing element itself ends
// in straight edges. These checks read the style sheet.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

const css = readFileSync(resolve(import.meta.dirname, 'OnboardingOverlay.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

/** Every rule as its selector and declarations, outside at-rules' own blocks. */
const rules = [...css.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({
  selector: (m[1] ?? '').trim(),
  body: m[2] ?? '',
}));

// The halo element itself: its base class and its modifiers, not its pseudo-elements.
const onHaloItself = (selector: string) =>
  selector.split(',').some((s) => /\.onboarding__halo(--[\w-]+)?$/.test(s.trim()));

describe('the welcome halos', () => {
  it('are not blurred by the element that breathes, so the blur keeps its soft edge', () => {
    const itself = rules.filter((r) => onHaloItself(r.selector));
    const breathes = itself.some((r) => /animation:\s*onboarding-breathe/.test(r.body));
    const blurred = itself.filter((r) => /(^|;|\s)filter\s*:/.test(r.body)).map((r) => r.selector);
    expect(breathes ? blurred : []).toEqual([]);
  });
});
