// Enter and leave animations for layers that come and go (dialogs, toasts), played by the
// style sheet (styles/motion.css) rather than a script library, so the boot page needs no
// animation code. A layer names its poses the way a motion library would (`initial` to
// come from, `exit` to leave to, one `transition`); they become custom properties that the
// sheet's keyframes read. A leaving layer stays mounted until its leave animation ends.

import { useEffect, useRef, type CSSProperties, type RefObject } from 'react';

/** Cubic-bézier points, or one of the usual names. */
export type Ease = readonly [number, number, number, number] | 'linear' | 'easeIn' | 'easeOut' | 'easeInOut';

/** Offsets in pixels, scale as a factor. */
export interface LayerPose {
  opacity?: number;
  x?: number;
  y?: number;
  scale?: number;
}

/** Duration in seconds. */
export interface LayerTransition {
  duration?: number;
  ease?: Ease;
}

export interface LayerMotionProps {
  /** Where the layer comes from when it mounts; false or none: it appears in place. */
  initial?: LayerPose | false;
  /** Its resting pose. */
  animate?: LayerPose;
  /** Where it goes before it unmounts; none: it unmounts at once. */
  exit?: LayerPose;
  transition?: LayerTransition;
}

export const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

// A tween given a duration but no easing eases in and out; one given nothing lasts 0.3 s.
const DEFAULT_DURATION_S = 0.3;
const NAMED_EASE: Record<Exclude<Ease, readonly number[]>, string> = {
  linear: 'linear',
  easeIn: 'cubic-bezier(0.42, 0, 1, 1)',
  easeOut: 'cubic-bezier(0, 0, 0.58, 1)',
  easeInOut: 'cubic-bezier(0.42, 0, 0.58, 1)',
};

/** How much longer than its animation a leaving layer may stay when no end event comes (a hidden window). */
export const LEAVE_GRACE_MS = 200;

export function cssEase(ease: Ease | undefined): string {
  if (ease === undefined) return NAMED_EASE.easeInOut;
  if (typeof ease === 'string') return NAMED_EASE[ease];
  return `cubic-bezier(${ease.join(', ')})`;
}

function transformOf(pose: LayerPose): string {
  const parts: string[] = [];
  if (pose.x || pose.y) parts.push(`translate(${pose.x ?? 0}px, ${pose.y ?? 0}px)`);
  if (pose.scale !== undefined && pose.scale !== 1) parts.push(`scale(${pose.scale})`);
  return parts.length ? parts.join(' ') : 'none';
}

/** The layer's animation length in milliseconds. */
export function motionMs(transition: LayerTransition | undefined): number {
  return (transition?.duration ?? DEFAULT_DURATION_S) * 1000;
}

export type MotionPhase = 'enter' | 'leave' | undefined;

/**
 * The attributes that play a layer's animation: its resting pose and timing as style, and
 * data-motion naming the animation to play (none while it rests without having entered).
 */
export function layerMotion(
  { initial, animate, exit, transition }: LayerMotionProps,
  leaving: boolean,
  style?: CSSProperties,
): { style: CSSProperties; 'data-motion': MotionPhase } {
  const vars: Record<string, string | number> = {
    '--motion-duration': `${motionMs(transition)}ms`,
    '--motion-ease': cssEase(transition?.ease),
  };
  const rest: CSSProperties = {};
  if (animate?.opacity !== undefined && animate.opacity !== 1) rest.opacity = animate.opacity;
  if (animate && transformOf(animate) !== 'none') rest.transform = transformOf(animate);
  let phase: MotionPhase;
  if (leaving && exit) {
    phase = 'leave';
    vars['--motion-to-opacity'] = exit.opacity ?? animate?.opacity ?? 1;
    vars['--motion-to-transform'] = transformOf(exit);
  } else if (initial) {
    phase = 'enter';
    vars['--motion-from-opacity'] = initial.opacity ?? animate?.opacity ?? 1;
    vars['--motion-from-transform'] = transformOf(initial);
  }
  return { style: { ...style, ...rest, ...(vars as CSSProperties) }, 'data-motion': phase };
}

/** The leave animations the style sheet plays in `root`'s subtree; none where the document cannot animate. */
function leaveAnimations(root: Element | null): Animation[] {
  if (!root || typeof root.getAnimations !== 'function') return [];
  return root
    .getAnimations({ subtree: true })
    .filter((a) => (a as CSSAnimation).animationName?.startsWith('motion-leave'));
}

/**
 * While `leaving`, waits for the leave animations under `root` to end, then calls `gone`;
 * at once when none plays (no leave pose, no style sheet), and at the latest `leaveMs` plus a
 * grace period later, as a window that is not shown may never run them.
 */
export function useLeave(leaving: boolean, leaveMs: number, gone: () => void, root: RefObject<Element | null>): void {
  const goneRef = useRef(gone);
  useEffect(() => {
    goneRef.current = gone;
  });

  useEffect(() => {
    if (!leaving) return;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      goneRef.current();
    };
    const playing = leaveAnimations(root.current);
    if (playing.length === 0) {
      finish();
      return;
    }
    // A cancelled animation (the layer came back) rejects; this run is over then anyway.
    Promise.all(playing.map((a) => a.finished)).then(finish, () => {});
    const timer = window.setTimeout(finish, leaveMs + LEAVE_GRACE_MS);
    return () => {
      done = true;
      window.clearTimeout(timer);
    };
  }, [leaving, leaveMs, root]);
}
