// Lets a card draw its heavy part after the page's first content is on screen.

import { useEffect, useState } from 'react';

/** False for the first render and until the frame that shows it has been painted; then true for good. */
export function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (painted) return;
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
  }, [painted]);
  return painted;
}
