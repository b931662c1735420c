// The corner stack of short messages from useToasts; oldest on top. A dismissed toast plays
// its leave animation before it goes, and the others then glide to their new places.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { CircleAlert, CircleCheck, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';

import { EASE_OUT_CUBIC, cssEase, layerMotion, useLeave, type LayerMotionProps } from '../components/layerMotion';
import { useToasts, type Toast, type ToastKind } from '../stores/toasts';

import './ToastStack.css';

const KIND_ICON: Record<ToastKind, LucideIcon> = {
  success: CircleCheck,
  error: CircleAlert,
  info: Info,
  warning: TriangleAlert,
};

const TOAST_MS = 250;
const MOTION: LayerMotionProps = {
  initial: { opacity: 0, y: 16, scale: 0.96 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: 8, scale: 0.96 },
  transition: { duration: TOAST_MS / 1000, ease: EASE_OUT_CUBIC },
};
// Toasts already there when the stack first renders appear in place.
const IN_PLACE: LayerMotionProps = { ...MOTION, initial: false };
const GLIDE = `translate ${TOAST_MS}ms ${cssEase(EASE_OUT_CUBIC)}`;

interface Shown {
  toast: Toast;
  leaving: boolean;
}

// The toasts to render: the store's, plus those it dropped that are still leaving, each kept
// where it stood.
function merge(previous: readonly Shown[], toasts: readonly Toast[]): Shown[] {
  const current = new Map(toasts.map((t) => [t.id, t]));
  const next: Shown[] = previous.map(({ toast }) => {
    const now = current.get(toast.id);
    return now ? { toast: now, leaving: false } : { toast, leaving: true };
  });
  const known = new Set(previous.map((s) => s.toast.id));
  for (const t of toasts) if (!known.has(t.id)) next.push({ toast: t, leaving: false });
  return next;
}

function ToastItem({
  toast: t,
  leaving,
  inPlace,
  onGone,
  onDismiss,
}: {
  toast: Toast;
  leaving: boolean;
  inPlace: boolean;
  onGone: (id: Toast['id']) => void;
  onDismiss: (id: Toast['id']) => void;
}) {
  const root = useRef<HTMLDivElement>(null);
  useLeave(leaving, TOAST_MS, () => onGone(t.id), root);
  const Icon = KIND_ICON[t.kind];
  return (
    <div
      className={`toast-stack__toast toast-stack__toast--${t.kind}`}
      role={t.kind === 'error' ? 'alert' : 'status'}
      data-toast={t.id}
      {...layerMotion(inPlace ? IN_PLACE : MOTION, leaving)}
      ref={root}
    >
      <Icon className="toast-stack__icon" size={16} aria-hidden="true" />
      <div className="toast-stack__text">
        <div className="toast-stack__title">{t.title}</div>
        {t.body ? <div className="toast-stack__body">{t.body}</div> : null}
      </div>
      <button
        type="button"
        className="icon-btn toast-stack__dismiss focus-ring"
        aria-label="Dismiss"
        onClick={() => onDismiss(t.id)}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

/**
 * Moves each toast whose place in the stack changed from where it was seen to its new place
 * (the `translate` property, apart from the enter and leave animations' `transform`).
 */
function useGlide(stack: RefObject<HTMLDivElement | null>): void {
  const tops = useRef(new Map<string, number>());
  useLayoutEffect(() => {
    const seen = new Map<string, number>();
    const frame = stack.current;
    if (!frame) return;
    // The stack grows and shrinks from its bottom edge, so places are taken in the window,
    // and without the enter and leave animations' transforms.
    const frameTop = frame.getBoundingClientRect().top;
    for (const el of frame.querySelectorAll<HTMLElement>('[data-toast]')) {
      const id = el.dataset.toast ?? '';
      const top = frameTop + el.offsetTop;
      seen.set(id, top);
      const before = tops.current.get(id);
      if (before === undefined || before === top) continue;
      // Where it shows now, a glide under way included.
      const gliding = Number.parseFloat((getComputedStyle(el).translate ?? '').split(' ')[1] ?? '0') || 0;
      const offset = before + gliding - top;
      // Sub-pixel differences come from rounding, not from a move.
      if (Math.abs(offset) < 1) continue;
      el.style.transition = 'none';
      el.style.translate = `0 ${offset}px`;
      void el.offsetWidth;
      el.style.transition = GLIDE;
      el.style.translate = '';
    }
    tops.current = seen;
  });
}

export function ToastStack() {
  const toasts = useToasts((s) => s.toasts);
  const dismiss = useToasts((s) => s.dismiss);
  const [firstIds] = useState(() => new Set(toasts.map((t) => t.id)));

  const [shown, setShown] = useState<Shown[]>(() => merge([], toasts));
  const [seenToasts, setSeenToasts] = useState(toasts);
  if (seenToasts !== toasts) {
    setSeenToasts(toasts);
    setShown(merge(shown, toasts));
  }
  const gone = (id: Toast['id']) => setShown((list) => list.filter((s) => !(s.leaving && s.toast.id === id)));

  const stack = useRef<HTMLDivElement>(null);
  useGlide(stack);

  return (
    <div className="toast-stack" aria-live="polite" ref={stack}>
      {shown.map(({ toast, leaving }) => (
        <ToastItem
          key={toast.id}
          toast={toast}
          leaving={leaving}
          inPlace={firstIds.has(toast.id)}
          onGone={gone}
          onDismiss={dismiss}
        />
      ))}
    </div>
  );
}
