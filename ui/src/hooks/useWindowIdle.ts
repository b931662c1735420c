// Marks the document while the window is hidden or another window has the focus, so the
// style sheet can hold every endless animation still: nobody is watching it run.

import { useEffect } from 'react';

export const IDLE_CLASS = 'window-idle';

export function useWindowIdle(): void {
  useEffect(() => {
    const root = document.documentElement;
    const update = () => {
      root.classList.toggle(IDLE_CLASS, document.visibilityState === 'hidden' || !document.hasFocus());
    };
    update();
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
      document.removeEventListener('visibilitychange', update);
      root.classList.remove(IDLE_CLASS);
    };
  }, []);
}
