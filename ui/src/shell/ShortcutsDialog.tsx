// The keyboard-shortcuts help, opened by Ctrl+/ (the root fires `quorvel:show-shortcuts`).

import { useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { Keyboard, X } from 'lucide-react';

import { useFocusTrap } from '../hooks/useFocusTrap';

import './ShortcutsDialog.css';

export const SHOW_SHORTCUTS_EVENT = 'quorvel:show-shortcuts';

export const SHORTCUTS: readonly { label: string; keys: readonly string[] }[] = [
  { label: 'Start focus session', keys: ['Ctrl', 'F'] },
  { label: 'Collapse the sidebar', keys: ['Ctrl', 'B'] },
  { label: 'Show this help', keys: ['Ctrl', '/'] },
  { label: 'Close modal / end focus session', keys: ['Esc'] },
];

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export function ShortcutsDialog() {
  const [open, setOpen] = useState(false);
  const trapRef = useFocusTrap<HTMLDivElement>(open);
  const pressedOnBackdrop = useRef(false);

  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(SHOW_SHORTCUTS_EVENT, show);
    return () => window.removeEventListener(SHOW_SHORTCUTS_EVENT, show);
  }, []);

  useEffect(() => {
    if (!open) return;
    // Captured at the window so this Escape closes only the dialog and not the focus session below it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open]);

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="shortcuts"
          className="shortcuts-dialog"
          data-testid="shortcuts-dialog"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15, ease: EASE_OUT_CUBIC }}
          onMouseDown={(e) => {
            pressedOnBackdrop.current = e.target === e.currentTarget;
          }}
          onClick={(e) => {
            // A press that began inside the card and ended on the backdrop is not a backdrop click.
            if (e.target === e.currentTarget && pressedOnBackdrop.current) setOpen(false);
            pressedOnBackdrop.current = false;
          }}
        >
          <motion.div
            ref={trapRef}
            className="shortcuts-dialog__card"
            role="dialog"
            aria-modal="true"
            aria-labelledby="shortcuts-dialog-title"
            initial={{ opacity: 0, scale: 0.96 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.96 }}
            transition={{ duration: 0.18, ease: EASE_OUT_CUBIC }}
          >
            <div className="shortcuts-dialog__head">
              <Keyboard className="shortcuts-dialog__icon" size={18} aria-hidden="true" />
              <h2 id="shortcuts-dialog-title" className="shortcuts-dialog__title">
                Keyboard shortcuts
              </h2>
              <button
                type="button"
                className="icon-btn focus-ring"
                aria-label="Close"
                onClick={() => setOpen(false)}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </div>
            <ul className="shortcuts-dialog__list">
              {SHORTCUTS.map((s) => (
                <li key={s.label} className="shortcuts-dialog__row">
                  <span>{s.label}</span>
                  <span className="shortcuts-dialog__keys">
                    {s.keys.map((k) => (
                      <kbd key={k} className="shortcuts-dialog__key">
                        {k}
                      </kbd>
                    ))}
                  </span>
                </li>
              ))}
            </ul>
            <div className="shortcuts-dialog__foot">
              Press <kbd className="shortcuts-dialog__key">Esc</kbd> to close
            </div>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
