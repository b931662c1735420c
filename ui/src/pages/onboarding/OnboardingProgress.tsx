// One mark per step: reached steps as wide bars, later ones as dots; reached earlier ones jump back.

import { ONBOARDING_STEPS } from '../../stores/onboarding';

import './OnboardingProgress.css';

export interface OnboardingProgressProps {
  /** Index of the current step, -1 when it is none of them. */
  current: number;
  onJump: (index: number) => void;
}

export function OnboardingProgress({ current, onJump }: OnboardingProgressProps) {
  return (
    <div className="onboarding-progress" role="group" aria-label="Progress">
      {ONBOARDING_STEPS.map((step, i) => {
        const n = i + 1;
        const reached = i <= current;
        const className = reached
          ? 'onboarding-progress__dot onboarding-progress__dot--reached'
          : 'onboarding-progress__dot';
        if (i < current) {
          return (
            <button
              key={step}
              type="button"
              className={`${className} focus-ring`}
              aria-label={`Step ${n}`}
              title={`Back to step ${n}`}
              onClick={() => onJump(i)}
            />
          );
        }
        return (
          <span
            key={step}
            className={className}
            role="img"
            aria-label={`Step ${n}`}
            aria-current={i === current ? 'step' : undefined}
          />
        );
      })}
    </div>
  );
}
