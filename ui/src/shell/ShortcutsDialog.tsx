// The keyboard-shortcuts help, opened by Ctrl+/ (the root fires `quorvel:show-shortcuts`).

import { useEffect, useState } from 'react';
import { Keyboard, X } from 'lucide-react';

import { DialogLayer } from '../components/DialogLayer';

import './ShortcutsDialog.css';

export const SHOW_SHORTCUTS_EVENT = 'quorvel:show-shortcuts';

export const SHORTCUTS: readonly { label: string; keys: readonly string[] }[] = [
  { label: 'Start focus session', keys: ['Ctrl', 'F'] },
  { label: 'Collapse the sidebar', keys: ['Ctrl', 'B'] },
  { label: 'Show this help', keys: ['Ctrl', '/'] },
  { label: 'Quit Quorvel', keys: ['Ctrl', 'Q'] },
  { label: 'Close modal / end focus session', keys: ['Esc'] },
];

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export function ShortcutsDialog() {
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(SHOW_SHORTCUTS_EVENT, show);
    return () => window.removeEventListener(SHOW_SHORTCUTS_EVENT, show);
  }, []);

  return (
    <DialogLayer
      open={open}
      onClose={() => setOpen(false)}
      backdrop={{
        press: 'close',
        className: 'shortcuts-dialog',
        'data-testid': 'shortcuts-dialog',
        initial: { opacity: 0 },
        animate: { opacity: 1 },
        exit: { opacity: 0 },
        transition: { duration: 0.15, ease: EASE_OUT_CUBIC },
      }}
      className="shortcuts-dialog__card"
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
        <button type="button" className="icon-btn focus-ring" aria-label="Close" onClick={() => setOpen(false)}>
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
    </DialogLayer>
  );
}
