// The one frame every dialog and full-window screen stands in: rendered into the body, an
// optional backdrop whose press does what the caller says, the focus kept inside, and one
// stack of open layers of which only the topmost gets Escape.

import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { AnimatePresence, motion, type HTMLMotionProps } from 'motion/react';

import { useFocusTrap } from '../hooks/useFocusTrap';

type LayerDivProps = Omit<HTMLMotionProps<'div'>, 'ref' | 'children' | 'role' | 'onMouseDown'> & {
  'data-testid'?: string;
};

/**
 * What Escape does while the layer is the topmost open one: close it, nothing, or the layer's
 * own handler, which returns false to leave the key unhandled. Layers below never get it.
 */
export type EscapeRule = 'close' | 'nothing' | ((event: KeyboardEvent) => boolean | void);

export interface DialogBackdrop extends LayerDivProps {
  /** What a press that starts on the backdrop itself does; a drag out of a field that ends there is no such press. */
  press: 'close' | 'nothing';
  /** Drawn on the backdrop behind the dialog. */
  decor?: ReactNode;
}

export interface DialogLayerProps extends LayerDivProps {
  open: boolean;
  /** What "close" means for Escape and the backdrop. */
  onClose?: () => void;
  role?: 'dialog' | 'alertdialog';
  escape?: EscapeRule;
  /** Without one the dialog itself is the whole layer. */
  backdrop?: DialogBackdrop;
  /** Still open and still in the stack, but out of reach: a dialog of its own stands above it. */
  inert?: boolean;
  children?: ReactNode;
}

interface OpenLayer {
  /** True when the layer took the key. */
  takeEscape: (event: KeyboardEvent) => boolean;
}

// Open layers, oldest first.
const openLayers: OpenLayer[] = [];

// Captured at the window, before anything in the page sees the key, and stopped there once a
// layer takes it, so that one Escape never closes two things.
function onWindowKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  const top = openLayers[openLayers.length - 1];
  if (!top?.takeEscape(event)) return;
  event.preventDefault();
  event.stopPropagation();
}

function enterStack(layer: OpenLayer): () => void {
  if (openLayers.length === 0) window.addEventListener('keydown', onWindowKeyDown, true);
  openLayers.push(layer);
  return () => {
    const at = openLayers.indexOf(layer);
    if (at >= 0) openLayers.splice(at, 1);
    if (openLayers.length === 0) window.removeEventListener('keydown', onWindowKeyDown, true);
  };
}

export function DialogLayer({
  open,
  onClose,
  role = 'dialog',
  escape = 'close',
  backdrop,
  inert = false,
  children,
  ...dialogProps
}: DialogLayerProps) {
  const trapRef = useFocusTrap<HTMLDivElement>(open && !inert);
  // The stack asks between renders, so it reads the latest rules.
  const rules = useRef({ escape, onClose });
  useEffect(() => {
    rules.current = { escape, onClose };
  });

  useEffect(() => {
    if (!open) return;
    return enterStack({
      takeEscape(event) {
        const { escape: rule, onClose: close } = rules.current;
        if (rule === 'nothing') return false;
        if (rule === 'close') {
          close?.();
          return true;
        }
        return rule(event) !== false;
      },
    });
  }, [open]);

  const dialog = (
    <motion.div key="layer" ref={trapRef} role={role} aria-modal="true" inert={inert} {...dialogProps}>
      {children}
    </motion.div>
  );

  let shown: ReactNode = null;
  if (open && backdrop) {
    const { press, decor, ...backdropProps } = backdrop;
    shown = (
      <motion.div
        key="layer"
        {...backdropProps}
        onMouseDown={(e) => {
          if (e.target === e.currentTarget && press === 'close') onClose?.();
        }}
      >
        {decor}
        {dialog}
      </motion.div>
    );
  } else if (open) {
    shown = dialog;
  }

  const layer = <AnimatePresence>{shown}</AnimatePresence>;
  // Above the pages wherever it is used: a transformed page layer would otherwise become the
  // fixed layer's frame.
  return typeof document === 'undefined' ? layer : createPortal(layer, document.body);
}
