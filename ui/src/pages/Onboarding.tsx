// The first-run flow: shown above the shell until the user has been through it once.

import { useOnboarding } from '../stores/onboarding';
import { OnboardingOverlay } from './onboarding/OnboardingOverlay';

export function Onboarding() {
  const hydrated = useOnboarding((s) => s.hydrated);
  const completed = useOnboarding((s) => s.completed);
  // Before hydration the stored state is unknown: flashing the overlay at a returning user is worse.
  if (!hydrated || completed) return null;
  return <OnboardingOverlay />;
}
