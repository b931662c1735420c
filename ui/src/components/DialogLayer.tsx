// The one frame every dialog and full-window screen stands in: rendered into the body, an
// optional backdrop whose press does what the caller says, the focus kept inside, and one
// stack of open layers of which only the topmost gets Escape.

import { useEffect, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { useFocusTrap } from '../hooks/useFocusTrap';
import { layerMotion, motionMs, useLeave, type LayerMotionProps } from './layerMotion';

type LayerDivProps = Omit<HTMLAttributes<HTMLDivElement>, 'children' | 'role' | 'onMouseDown'> &
  LayerMotionProps & {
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

export function DialogLayer(props: DialogLayerProps) {
  const { open, onClose, escape = 'close' } = props;
  // Mounted while open, and after closing until its leave animation ends; meanwhile it
  // shows what it showed last, as the caller may already render something else.
  const [mounted, setMounted] = useState(open);
  const last = useRef(props);
  if (open) last.current = props;
  if (open && !mounted) setMounted(true);
  const leaves = Boolean(last.current.exit || last.current.backdrop?.exit);
  if (!open && mounted && !leaves) setMounted(false);
  const leaving = !open && mounted;

  const trapRef = useFocusTrap<HTMLDivElement>(open && !props.inert);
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

  const shownProps = open ? props : last.current;
  const leaveMs = Math.max(
    shownProps.exit ? motionMs(shownProps.transition) : 0,
    shownProps.backdrop?.exit ? motionMs(shownProps.backdrop.transition) : 0,
  );
  const backdropRef = useRef<HTMLDivElement>(null);
  useLeave(leaving, leaveMs, () => setMounted(false), shownProps.backdrop ? backdropRef : trapRef);

  let layer: ReactNode = null;
  if (mounted) {
    const {
      open: _open,
      onClose: _onClose,
      role = 'dialog',
      escape: _escape,
      backdrop,
      inert = false,
      children,
      initial,
      animate,
      exit,
      transition,
      style,
      ...dialogProps
    } = shownProps;
    const dialog = (
      <div
        ref={trapRef}
        role={role}
        aria-modal="true"
        inert={inert}
        {...dialogProps}
        {...layerMotion({ initial, animate, exit, transition }, leaving, style)}
      >
        {children}
      </div>
    );
    if (backdrop) {
      const {
        press,
        decor,
        initial: fromPose,
        animate: restPose,
        exit: toPose,
        transition: timing,
        style: backdropStyle,
        ...backdropProps
      } = backdrop;
      layer = (
        <div
          {...backdropProps}
          {...layerMotion({ initial: fromPose, animate: restPose, exit: toPose, transition: timing }, leaving, backdropStyle)}
          ref={backdropRef}
          onMouseDown={(e) => {
            if (!leaving && e.target === e.currentTarget && press === 'close') onClose?.();
          }}
        >
          {decor}
          {dialog}
        </div>
      );
    } else {
      layer = dialog;
    }
  }

  // Above the pages wherever it is used: a transformed page layer would otherwise become the
  // fixed layer's frame.
  return typeof document === 'undefined' ? layer : createPortal(layer, document.body);
}
