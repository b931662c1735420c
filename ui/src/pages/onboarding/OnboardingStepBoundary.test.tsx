import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OnboardingStepBoundary } from './OnboardingStepBoundary';

function Broken({ thrown }: { thrown: unknown }): never {
  throw thrown;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('OnboardingStepBoundary', () => {
  it.each([
    ['an error with a message', new Error('no such table'), 'no such table'],
    ['an error without one', new Error(''), 'An unexpected error occurred.'],
    ['a thrown text', 'just a string', 'An unexpected error occurred.'],
    ['a thrown null', null, 'An unexpected error occurred.'],
  ])('shows %s', (_what, thrown, message) => {
    render(
      <OnboardingStepBoundary step="name">
        <Broken thrown={thrown} />
      </OnboardingStepBoundary>,
    );
    const box = screen.getByRole('alert');
    expect(box.querySelector('.onboarding-step-boundary__message')?.textContent).toBe(message);
  });

  it('keeps the box for the same step and renders the new step normally after a change', () => {
    const { rerender } = render(
      <OnboardingStepBoundary step="name">
        <Broken thrown={new Error('boom')} />
      </OnboardingStepBoundary>,
    );
    rerender(
      <OnboardingStepBoundary step="name">
        <p>fixed</p>
      </OnboardingStepBoundary>,
    );
    expect(screen.getByRole('alert')).toBeTruthy();

    rerender(
      <OnboardingStepBoundary step="extension">
        <p>fixed</p>
      </OnboardingStepBoundary>,
    );
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('fixed')).toBeTruthy();
  });
});
