import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { IDLE_CLASS, useWindowIdle } from './useWindowIdle';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('useWindowIdle', () => {
  it('marks the document while the window is hidden or without the focus, and not after unmount', () => {
    let focused = true;
    let visibility: DocumentVisibilityState = 'visible';
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    const idle = () => document.documentElement.classList.contains(IDLE_CLASS);

    const { unmount } = renderHook(() => useWindowIdle());
    expect(idle()).toBe(false);

    const steps: [string, () => void, boolean][] = [
      ['blur', () => ((focused = false), window.dispatchEvent(new Event('blur'))), true],
      ['focus', () => ((focused = true), window.dispatchEvent(new Event('focus'))), false],
      ['hidden', () => ((visibility = 'hidden'), document.dispatchEvent(new Event('visibilitychange'))), true],
      ['visible', () => ((visibility = 'visible'), document.dispatchEvent(new Event('visibilitychange'))), false],
    ];
    for (const [what, step, expected] of steps) {
      step();
      expect([what, idle()]).toEqual([what, expected]);
    }

    focused = false;
    window.dispatchEvent(new Event('blur'));
    unmount();
    expect(idle()).toBe(false);
  });
});
