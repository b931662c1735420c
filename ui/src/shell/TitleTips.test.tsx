import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startTitleTips, TIP_DELAY_MS } from './TitleTips';

function pointer(type: 'pointerover' | 'pointerout', target: Element, relatedTarget: Element | null = null) {
  const event = new MouseEvent(type, { bubbles: true, relatedTarget });
  Object.defineProperty(event, 'pointerType', { value: 'mouse' });
  target.dispatchEvent(event);
}

const tip = () => document.getElementById('quorvel-title-tip') as HTMLElement;
// A mutation observer's records arrive after a microtask.
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('title tooltips drawn by the page', () => {
  let stop: () => void;
  let button: HTMLButtonElement;

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<main><button title="Set a limit on Foot">1 h</button><p>elsewhere</p></main>';
    button = document.querySelector('button')!;
    stop = startTitleTips();
  });

  afterEach(() => {
    stop();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows after a rest, holds the title aside meanwhile and gives it back when the pointer leaves', async () => {
    pointer('pointerover', button);
    expect(button.hasAttribute('title')).toBe(false);
    expect(tip().hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(TIP_DELAY_MS);
    expect([tip().hidden, tip().textContent]).toEqual([false, 'Set a limit on Foot']);
    expect(button.getAttribute('aria-describedby')).toBe('quorvel-title-tip');

    pointer('pointerout', button, document.querySelector('p'));
    expect(tip().hidden).toBe(true);
    expect(button.getAttribute('title')).toBe('Set a limit on Foot');
    expect(button.hasAttribute('aria-describedby')).toBe(false);
  });

  it.each([
    ['a dialog opens over the page', () => document.body.insertAdjacentHTML('beforeend', '<div role="dialog">Limit</div>')],
    ['a menu opens inside the page', () => document.querySelector('main')!.insertAdjacentHTML('beforeend', '<ul role="menu"></ul>')],
    ['the element is pressed', () => button.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }))],
    ['a key is pressed', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))],
    ['its own popup opens', () => button.setAttribute('aria-expanded', 'true')],
  ])('goes away when %s', async (_what, act) => {
    pointer('pointerover', button);
    await vi.advanceTimersByTimeAsync(TIP_DELAY_MS);
    expect(tip().hidden).toBe(false);
    act();
    await settle();
    expect(tip().hidden).toBe(true);
    // Resting on it brings nothing back.
    await vi.advanceTimersByTimeAsync(TIP_DELAY_MS * 2);
    expect(tip().hidden).toBe(true);
  });

  it('shows a title the page changes while it is held, and gives that one back', async () => {
    pointer('pointerover', button);
    await vi.advanceTimersByTimeAsync(TIP_DELAY_MS);
    button.setAttribute('title', 'Edit the limit on Foot');
    await settle();
    expect(tip().textContent).toBe('Edit the limit on Foot');
    expect(button.hasAttribute('title')).toBe(false);
    pointer('pointerout', button, null);
    expect(button.getAttribute('title')).toBe('Edit the limit on Foot');
  });

  it('leaves the page as it found it when stopped', async () => {
    pointer('pointerover', button);
    stop();
    stop = () => {};
    expect(button.getAttribute('title')).toBe('Set a limit on Foot');
    expect(tip()).toBeNull();
  });
});
