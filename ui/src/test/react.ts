// Rendering helpers for page tests: let the fake backend's answers land, then look.

import { act, fireEvent } from '@testing-library/react';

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
