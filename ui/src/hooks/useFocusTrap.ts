// Keeps keyboard focus inside a dialog while it is open, and hands it back afterwards.

import { useEffect, useRef, type RefObject } from 'react';

const CANDIDATES = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
].join(',');

function isHidden(el: HTMLElement, container: HTMLElement): boolean {
  // Layout is not consulted (offsetParent and the like), so this also holds in tests.
  for (let node: HTMLElement | null = el; node && node !== container.parentElement; node = node.parentElement) {
    if (node.hidden) return true;
    const style = getComputedStyle(node);
    if (style.display === 'none') return true;
    if (node === el && style.visibility === 'hidden') return true;
  }
  return false;
}

// Active traps, oldest first: a dialog opened above another one owns the Tab key.
const activeTraps: object[] = [];

/** The elements Tab can reach inside `container`, in document order. */
export function focusableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(CANDIDATES)).filter(
    (el) => el.tabIndex !== -1 && !el.hasAttribute('disabled') && !isHidden(el, container),
  );
}

/**
 * While `active`, Tab and Shift+Tab cycle through the container the returned ref is
 * attached to. On activation the focus goes to its `data-autofocus` element, stays where
 * it is if already inside, or goes to the first focusable element (else the container).
 * On deactivation it returns to the element that had it before, if that still exists.
 */
export function useFocusTrap<T extends HTMLElement>(active: boolean): RefObject<T | null> {
  const ref = useRef<T | null>(null);

  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return;

    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;

    const marked = container.querySelector<HTMLElement>('[data-autofocus]');
    if (marked) {
      marked.focus();
    } else if (!container.contains(document.activeElement)) {
      const first = focusableElements(container)[0];
      if (first) {
        first.focus();
      } else {
        if (!container.hasAttribute('tabindex')) container.tabIndex = -1;
        container.focus();
      }
    }

    const token = {};
    activeTraps.push(token);

    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || activeTraps[activeTraps.length - 1] !== token) return;
      const items = focusableElements(container);
      const first = items[0];
      const last = items[items.length - 1];
      if (!first || !last) {
        e.preventDefault();
        return;
      }
      const current = document.activeElement;
      // The container itself (focused when it had nothing else) counts as outside.
      const inside = current !== container && container.contains(current);
      if (e.shiftKey) {
        if (!inside || current === first) {
          e.preventDefault();
          last.focus();
        }
      } else if (!inside || current === last) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);

    return () => {
      document.removeEventListener('keydown', onKeyDown);
      activeTraps.splice(activeTraps.indexOf(token), 1);
      if (previous && previous.isConnected) previous.focus();
    };
  }, [active]);

  return ref;
}
