// Keeps a failing step from taking the whole flow down: the header stays usable and the
// next step starts clean.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';

import { toast } from '../../stores/toasts';

import './OnboardingStepBoundary.css';

interface OnboardingStepBoundaryProps {
  /** The step shown; a different one clears a caught error. */
  step: string;
  children?: ReactNode;
}

interface OnboardingStepBoundaryState {
  step: string;
  failed: boolean;
  error: unknown;
}

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : 'An unexpected error occurred.';
}

export class OnboardingStepBoundary extends Component<OnboardingStepBoundaryProps, OnboardingStepBoundaryState> {
  override state: OnboardingStepBoundaryState = { step: this.props.step, failed: false, error: null };

  static getDerivedStateFromError(error: unknown): Partial<OnboardingStepBoundaryState> {
    return { failed: true, error };
  }

  static getDerivedStateFromProps(
    props: OnboardingStepBoundaryProps,
    state: OnboardingStepBoundaryState,
  ): Partial<OnboardingStepBoundaryState> | null {
    return props.step === state.step ? null : { step: props.step, failed: false, error: null };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[OnboardingStepBoundary] render error caught:', error, info.componentStack);
    toast.error(
      'Onboarding step error',
      'The step ran into an issue. Moving to the next step will recover automatically.',
      5000,
    );
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="onboarding-step-boundary" role="alert">
        <TriangleAlert className="onboarding-step-boundary__icon" size={20} aria-hidden="true" />
        <p className="onboarding-step-boundary__title">Something went wrong on this step</p>
        <p className="onboarding-step-boundary__message">{messageOf(this.state.error)}</p>
        <p className="onboarding-step-boundary__hint">
          Click any Continue / Next button to recover. The next step will start fresh.
        </p>
      </div>
    );
  }
}
