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

// The breathing scale at `t` (0..1 of the cycle): 1 → 1.12 → 1, ease-in-out on each half.
function easeInOut(x: number): number {
  const axis = (t: number, a: number, b: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 50; i += 1) {
    const mid = (lo + hi) / 2;
    if (axis(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return axis((lo + hi) / 2, 0, 1);
}
const breathing = (t: number) => (t < 0.5 ? 1 + 0.12 * easeInOut(t * 2) : 1.12 - 0.12 * easeInOut(t * 2 - 1));

const DURATION_S = 8;
const keyframes = [...(css.match(/@keyframes onboarding-breathe\s*\{([\s\S]*?)\n\}/)?.[1] ?? '').matchAll(
  /([\d.]+)%\s*\{\s*transform:\s*scale\(([\d.]+)\)/g,
)].map((m) => ({ at: Number(m[1]) / 100, scale: Number(m[2]) }));
const haloRules = rules.filter((r) => onHaloItself(r.selector));
const delays = haloRules.flatMap((r) => [...r.body.matchAll(/animation-delay:\s*([\d.]+)s/g)].map((m) => Number(m[1])));

describe('the welcome halos breathe in steps', () => {
  // Every frame of a smooth breathing repaints most of the window: the cost of a whole core.
  it('hold each step instead of interpolating between frames', () => {
    const animation = haloRules.map((r) => r.body.match(/animation:\s*([^;]+)/)?.[1]).find(Boolean) ?? '';
    expect(animation).toMatch(/^onboarding-breathe\s+8s\s+(step-end|steps\(1(,\s*end)?\))\s+infinite$/);
  });

  it('step a few times a second, evenly', () => {
    expect(keyframes.length).toBeGreaterThanOrEqual(DURATION_S * 2);
    expect(keyframes.length).toBeLessThanOrEqual(DURATION_S * 6);
    const step = keyframes[1]!.at - keyframes[0]!.at;
    keyframes.forEach((k, i) => expect(k.at).toBeCloseTo(i < keyframes.length - 1 ? i * step : 1, 4));
  });

  it('follow the ease-in-out curve of the smooth breathing, so the motion looks the same', () => {
    for (const k of keyframes) expect(Math.abs(k.scale - breathing(k.at % 1))).toBeLessThan(0.001);
  });

  // Out-of-phase halos would each repaint at their own moments.
  it('change together: the delays are whole steps', () => {
    const stepS = (keyframes[1]!.at - keyframes[0]!.at) * DURATION_S;
    expect(delays.length).toBeGreaterThan(0);
    for (const d of delays) expect((d / stepS) % 1).toBeCloseTo(0, 6);
  });

  it('stand still for reduced motion', () => {
    expect(css).toMatch(/prefers-reduced-motion:\s*reduce\)\s*\{\s*\.onboarding__halo\s*\{\s*animation:\s*none/);
  });
});
