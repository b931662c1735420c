// The full-window frame of the first-run flow: backdrop, header with the progress, the current
// step sliding in and out, and the footer. Forward moves belong to the store; moving back is ours.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { AnimatePresence, motion, type Variants } from 'motion/react';
import { Focus } from 'lucide-react';

import { DialogLayer } from '../../components/DialogLayer';
import {
  armNavigationGuard,
  isNavigationGuardOn,
  ONBOARDING_STEPS,
  useOnboarding,
  type OnboardingStep,
} from '../../stores/onboarding';
import { splashShown } from '../../theme/theme';
import { ExtensionStep } from './ExtensionStep';
import { ImportStep } from './import/ImportStep';
import { NameStep } from './NameStep';
import { OnboardingProgress } from './OnboardingProgress';
import { OnboardingStepBoundary } from './OnboardingStepBoundary';
import { WelcomeStep } from './WelcomeStep';

import './OnboardingOverlay.css';

/** How long a move back keeps further moves out, matching the store's guard on `next`. */
const MOVE_MS = 220;
const SLIDE_PX = 24;

const slide: Variants = {
  enter: (direction: number) => ({ opacity: 0, x: direction * SLIDE_PX }),
  shown: { opacity: 1, x: 0 },
  leave: (direction: number) => ({ opacity: 0, x: -direction * SLIDE_PX }),
};

/** The step's place in the flow, or -1 for a step that is not one of the four (such as "done"). */
function stepIndex(step: OnboardingStep): number {
  return ONBOARDING_STEPS.indexOf(step as (typeof ONBOARDING_STEPS)[number]);
}

function next(): void {
  void useOnboarding.getState().next();
}

export function OnboardingOverlay() {
  const step = useOnboarding((s) => s.step);
  const index = stepIndex(step);
  const [direction, setDirection] = useState(1);
  // A ref, not state: two clicks in the same frame must both see the first one's move.
  const transitioning = useRef(false);
  const transitionTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Under the boot splash the welcome is the first screen: it stands opaque at once, and the
  // splash's fade is its entrance, so nothing of the page under it shows through.
  const [underSplash] = useState(splashShown);

  useEffect(() => () => clearTimeout(transitionTimer.current), []);

  const moveBackTo = (target: number) => {
    const to = ONBOARDING_STEPS[target];
    if (to === undefined || target >= index) return;
    if (transitioning.current || isNavigationGuardOn()) return;
    transitioning.current = true;
    clearTimeout(transitionTimer.current);
    transitionTimer.current = setTimeout(() => {
      transitioning.current = false;
    }, MOVE_MS);
    armNavigationGuard();
    setDirection(-1);
    void useOnboarding.getState().setStep(to);
  };

  const stepBack = () => moveBackTo(index - 1);

  // The store's `next` cannot leave a step it does not know; from there the welcome step
  // leads on to the second step so that nobody is stuck in front of the overlay.
  const start = () => {
    if (index >= 0) {
      next();
      return;
    }
    if (isNavigationGuardOn()) return;
    armNavigationGuard();
    void useOnboarding.getState().setStep(ONBOARDING_STEPS[1] ?? 'welcome');
  };

  let content: ReactNode;
  switch (step) {
    case 'import':
      content = <ImportStep onBack={stepBack} />;
      break;
    case 'name':
      content = <NameStep onNext={next} onBack={stepBack} />;
      break;
    case 'extension':
      content = <ExtensionStep onBack={stepBack} />;
      break;
    default:
      content = <WelcomeStep onStart={start} />;
  }

  return (
    // Tab stays inside; each step puts the focus on its own main control when it mounts.
    // Nothing here is closed by Escape: the flow ends by its own steps.
    <DialogLayer
      open
      escape="nothing"
      className="onboarding"
      aria-label="Welcome to Quorvel"
      data-testid="onboarding"
      initial={underSplash ? false : { opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.4 }}
    >
      <div className="onboarding__backdrop" aria-hidden="true">
        <span className="onboarding__halo onboarding__halo--warm" />
        <span className="onboarding__halo onboarding__halo--primary" />
        <span className="onboarding__halo onboarding__halo--accent" />
        <span className="onboarding__grid" />
      </div>

      <header className="onboarding__head">
        <div className="onboarding__brand">
          <span className="brand-mark" aria-hidden="true">
            <Focus size={16} />
          </span>
          <span className="onboarding__name">Quorvel</span>
        </div>
        <OnboardingProgress current={index} onJump={moveBackTo} />
      </header>

      <div className="onboarding__body">
        <div className="onboarding__content">
          <OnboardingStepBoundary step={step}>
            <AnimatePresence mode="wait" custom={direction}>
              <motion.div
                key={step}
                className="onboarding__step"
                custom={direction}
                variants={slide}
                initial="enter"
                animate="shown"
                exit="leave"
                transition={{ duration: 0.22, ease: 'easeOut' }}
              >
                {content}
              </motion.div>
            </AnimatePresence>
          </OnboardingStepBoundary>
        </div>
      </div>

      <footer className="onboarding__foot nums-tabular">
        {index >= 0 ? `Step ${index + 1} of ${ONBOARDING_STEPS.length}` : 'Welcome'}
      </footer>
    </DialogLayer>
  );
}
