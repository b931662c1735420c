// Rendering helpers for page tests: let the fake backend's answers land, then look.

import { act, fireEvent } from '@testing-library/react';
import { vi } from 'vitest';

import { flush } from './fakeShell';

export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 4; i++) await flush();
  });
}

export async function click(element: Element): Promise<void> {
  await act(async () => {
    fireEvent.click(element);
  });
  await settle();
}

/**
 * The window's focus in the test's hands, in front to begin with: `focus(false)` is the user
 * going to another program, `focus(true)` coming back.
 */
export function windowFocus(): (on: boolean) => Promise<void> {
  let focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  return async (on) => {
    focused = on;
    await act(async () => window.dispatchEvent(new Event(on ? 'focus' : 'blur')));
    await settle();
  };
}
