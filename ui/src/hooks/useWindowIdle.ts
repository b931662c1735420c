// Marks the document while the window is hidden or another window has the focus, so the
// style sheet can hold every endless animation still: nobody is watching it run.

import { useEffect } from 'react';

import { subscribeWindowAttention, windowAttended } from './windowAttention';

export const IDLE_CLASS = 'window-idle';

export function useWindowIdle(): void {
  useEffect(() => {
    const root = document.documentElement;
    // Straight from the event, not through a render: the page may not render at all.
    const update = () => root.classList.toggle(IDLE_CLASS, !windowAttended());
    const stop = subscribeWindowAttention(update);
    update();
    return () => {
      stop();
      root.classList.remove(IDLE_CLASS);
    };
  }, []);
}
