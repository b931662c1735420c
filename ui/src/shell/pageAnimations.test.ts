import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PageAnimations } from './pageAnimations';

// Just enough of an Animation: its play state, pause and play, and its target.
function fakeAnimation(target: Element, playState: AnimationPlayState) {
  const a = {
    playState,
    effect: { target },
    pause: vi.fn(() => {
      a.playState = 'paused';
    }),
    play: vi.fn(() => {
      a.playState = 'running';
    }),
  };
  return a;
}

let focused = true;
let root: HTMLElement;
let spinner: ReturnType<typeof fakeAnimation>;
let finished: ReturnType<typeof fakeAnimation>;
let pausedByPage: ReturnType<typeof fakeAnimation>;

function setFocus(value: boolean) {
  focused = value;
  window.dispatchEvent(new Event(value ? 'focus' : 'blur'));
}

beforeEach(() => {
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  root = document.createElement('div');
  const child = document.createElement('span');
  root.append(child);
  document.body.append(root);
  spinner = fakeAnimation(child, 'running');
  // A card's entrance that has ended: playing it again would replay it.
  finished = fakeAnimation(child, 'finished');
  // Held by the page itself: not ours to start.
  pausedByPage = fakeAnimation(child, 'paused');
  (root as unknown as { getAnimations: () => unknown[] }).getAnimations = () => [spinner, finished, pausedByPage];
});

afterEach(() => {
  root.remove();
  vi.restoreAllMocks();
});

describe('PageAnimations', () => {
  it('holds only the running animations while hidden and plays exactly those when shown', () => {
    const page = new PageAnimations(root);
    page.hide();
    expect(spinner.playState).toBe('paused');
    expect(finished.pause).not.toHaveBeenCalled();
    page.show();
    expect(spinner.playState).toBe('running');
    expect(finished.play).not.toHaveBeenCalled();
    expect(pausedByPage.play).not.toHaveBeenCalled();
    page.dispose();
  });

  it('keeps the window-idle hold for what it played again: blur pauses, focus plays', () => {
    const page = new PageAnimations(root);
    page.hide();
    page.show();
    setFocus(false);
    expect(spinner.playState).toBe('paused');
    setFocus(true);
    expect(spinner.playState).toBe('running');
    page.dispose();
  });

  it('a page shown while the window is in the background waits for the focus', () => {
    const page = new PageAnimations(root);
    page.hide();
    setFocus(false);
    page.show();
    expect(spinner.playState).toBe('paused');
    setFocus(true);
    expect(spinner.playState).toBe('running');
    // Hidden again: the focus coming and going starts nothing.
    page.hide();
    setFocus(false);
    setFocus(true);
    expect(spinner.playState).toBe('paused');
    page.dispose();
  });

  it('forgets animations whose element has left the page', () => {
    const page = new PageAnimations(root);
    page.hide();
    root.remove();
    page.show();
    expect(spinner.play).not.toHaveBeenCalled();
    page.dispose();
  });
});
