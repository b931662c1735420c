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
      <DrawnRing className="welcome-step__ring" radius={56} turn={[-90, 270]} seconds={2} />
      <DrawnRing className="welcome-step__ring welcome-step__ring--inner" radius={42} turn={[90, -270]} seconds={2.5} />
      <motion.span
        className="welcome-step__dot"
        initial={{ scale: 0 }}
        animate={{ scale: 1 }}
        transition={{ delay: 0.5, type: 'spring', stiffness: 260, damping: 18 }}
      />
    </div>
  );
}

// A ring that draws itself while it turns from one angle to the other.
function DrawnRing({ className, radius, turn, seconds }: { className: string; radius: number; turn: [number, number]; seconds: number }) {
  const transition = { duration: seconds, ease: 'easeOut' } as const;
  return (
    <motion.svg className={className} viewBox="0 0 120 120" initial={{ rotate: turn[0] }} animate={{ rotate: turn[1] }} transition={transition}>
      <motion.circle cx="60" cy="60" r={radius} initial={{ pathLength: 0 }} animate={{ pathLength: 1 }} transition={transition} />
    </motion.svg>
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
