// A page left behind keeps what the user chose (its own state, its stores, its scroll
// position) but not its weight: its heavy parts (charts, long lists' rows and their icons)
// unmount while it is hidden and are built again from that state when it is shown.

import { createContext, useContext, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';

/** Whether the page around a component keeps its heavy parts; true outside the page host. */
export const PageWeightContext = createContext(true);

export function usePageWeight(): boolean {
  return useContext(PageWeightContext);
}

/**
 * False until `when` holds and the frame showing the content without the heavy part has been
 * painted; false again as soon as `when` no longer holds. For parts whose first render costs
 * more than the page around them.
 */
export function useAfterPaint(when = true): boolean {
  const [painted, setPainted] = useState(false);
  if (!when && painted) setPainted(false);
  useEffect(() => {
    if (!when || painted) return;
    let timer: number | undefined;
    // A task queued from the frame callback runs once that frame is painted.
    const later = () => {
      timer = window.setTimeout(() => setPainted(true), 0);
    };
    if (typeof window.requestAnimationFrame !== 'function') {
      later();
      return () => window.clearTimeout(timer);
    }
    const frame = window.requestAnimationFrame(later);
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [when, painted]);
  return when && painted;
}

/** The page's heavy part that waits for a paint of the page without it, each time the page is shown. */
export function useWeightAfterPaint(): boolean {
  return useAfterPaint(usePageWeight());
}

export interface HeldBox<T extends HTMLElement> {
  /** Whether the contents are mounted. */
  kept: boolean;
  ref: RefObject<T | null>;
  /** For the box while its contents are released: the height they had, so the page's scroll position holds. */
  heldStyle: CSSProperties | undefined;
}

/**
 * A box whose contents are released while the page is hidden. Its height is read after every
 * commit that shows them and kept while they are gone, so nothing below it moves and the
 * page's scroll position stays where the user left it.
 */
export function useHeldBox<T extends HTMLElement>(): HeldBox<T> {
  const kept = usePageWeight();
  const ref = useRef<T | null>(null);
  const height = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (kept && ref.current) height.current = ref.current.offsetHeight;
  });
  const heldStyle: CSSProperties | undefined =
    kept || height.current === null ? undefined : { height: height.current, boxSizing: 'border-box', paddingTop: 0, paddingBottom: 0 };
  return { kept, ref, heldStyle };
}
