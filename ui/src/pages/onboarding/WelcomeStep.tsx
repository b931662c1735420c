// The first step: who Quorvel is, in one breath, and the way in.

import { motion, type MotionProps } from 'motion/react';
import { ArrowRight, Globe, Layers, Sparkles } from 'lucide-react';

import './steps.css';
import './WelcomeStep.css';

/** The parts come up one after another. */
function rise(delay: number): MotionProps {
  return {
    initial: { opacity: 0, y: 12 },
    animate: { opacity: 1, y: 0 },
    transition: { delay, duration: 0.4, ease: 'easeOut' },
  };
}

function WelcomeEmblem() {
  return (
    <div className="welcome-step__emblem" aria-hidden="true">
      <span className="welcome-step__glow" />
      <motion.svg
        className="welcome-step__ring"
        viewBox="0 0 120 120"
        initial={{ rotate: -90 }}
        animate={{ rotate: 270 }}
        transition={{ duration: 2, ease: 'easeOut' }}
      >
        <motion.circle
          cx="60"
          cy="60"
          r="56"
          initial={{ pathLength: 0 }}
          animate={{ pathLength: 1 }}
          transition={{ duration: 2, ease: 'easeOut' }}
        />
      </motion.svg>
      <motion.svg
        className="welcome-step__ring welcome-step__ring--inner"
        viewBox="0 0 120 120"
        initial={{ rotate: 90 }}
        animate={{ rotate: -270 }}
        transition={{ duration: 2.5, ease: 'easeOut' }}
      >
        <motion.circle
          cx="60"
          cy="60"
          r="42"
          initial={{ pathLength: 0 }}
          animate={{ pathLength: 1 }}
          transition={{ duration: 2.5, ease: 'easeOut' }}
        />
      </motion.svg>
      <motion.span
        className="welcome-step__dot"
        initial={{ scale: 0 }}
        animate={{ scale: 1 }}
        transition={{ delay: 0.5, type: 'spring', stiffness: 260, damping: 18 }}
      />
    </div>
  );
}

export function WelcomeStep({ onStart }: { onStart: () => void }) {
  return (
    <div className="onboarding-step welcome-step">
      <WelcomeEmblem />
      <motion.h2 className="onboarding-step__title" {...rise(0.4)}>
        Hi, I'm Quorvel.
      </motion.h2>
      <motion.p className="onboarding-step__lead" {...rise(0.5)}>
        A calm, local-first way to see and shape your screen time. No accounts, no telemetry, no judgment.
      </motion.p>
      <motion.ul className="welcome-step__pills" {...rise(0.6)}>
        <li className="pill pill-quiet">
          <Sparkles size={12} aria-hidden="true" />
          Local-first
        </li>
        <li className="pill pill-quiet">
          <Globe size={12} aria-hidden="true" />
          Reads your browser history
        </li>
        <li className="pill pill-quiet">
          <Layers size={12} aria-hidden="true" />
          No accounts
        </li>
      </motion.ul>
      <motion.div {...rise(0.7)}>
        <button type="button" className="btn btn-primary onboarding-step__cta" autoFocus onClick={onStart}>
          Get started
          <ArrowRight size={16} aria-hidden="true" />
        </button>
      </motion.div>
    </div>
  );
}
