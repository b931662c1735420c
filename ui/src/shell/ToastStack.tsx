// The corner stack of short messages from useToasts; oldest on top.

import { AnimatePresence, motion } from 'motion/react';
import { CircleAlert, CircleCheck, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';

import { useToasts, type ToastKind } from '../stores/toasts';

import './ToastStack.css';

const KIND_ICON: Record<ToastKind, LucideIcon> = {
  success: CircleCheck,
  error: CircleAlert,
  info: Info,
  warning: TriangleAlert,
};

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export function ToastStack() {
  const toasts = useToasts((s) => s.toasts);
  const dismiss = useToasts((s) => s.dismiss);

  return (
    <div className="toast-stack" aria-live="polite">
      <AnimatePresence initial={false}>
        {toasts.map((t) => {
          const Icon = KIND_ICON[t.kind];
          return (
            <motion.div
              key={t.id}
              layout
              className={`toast-stack__toast toast-stack__toast--${t.kind}`}
              role={t.kind === 'error' ? 'alert' : 'status'}
              initial={{ opacity: 0, y: 16, scale: 0.96 }}
              animate={{ opacity: 1, y: 0, scale: 1 }}
              exit={{ opacity: 0, y: 8, scale: 0.96 }}
              transition={{ duration: 0.25, ease: EASE_OUT_CUBIC }}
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
                onClick={() => dismiss(t.id)}
              >
                <X size={14} aria-hidden="true" />
              </button>
            </motion.div>
          );
        })}
      </AnimatePresence>
    </div>
  );
}
