// Whether the browser extension has reported lately, and what this machine has of it: checked
// on mount and again each time the window gets focus (the user may just have installed it in
// the browser, or restarted the browser).

import { useEffect, useState } from 'react';

import { isExtensionHeartbeatFresh, readExtensionSetup, type ExtensionSetup } from '../../api';

/** `read`'s latest answer, or `failed` when it rejects; null while the first check runs. */
function useCheckedOnFocus<T>(read: () => Promise<T>, failed: T): T | null {
  const [value, setValue] = useState<T | null>(null);

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const check = () => {
      const mine = ++latest;
      read()
        .then(
          (answer) => answer,
          () => failed,
        )
        .then((answer) => {
          // An older check answering late must not overwrite a newer one.
          if (alive && mine === latest) setValue(answer);
        });
    };
    check();
    window.addEventListener('focus', check);
    return () => {
      alive = false;
      window.removeEventListener('focus', check);
    };
  }, [read, failed]);

  return value;
}

const readFresh = () => isExtensionHeartbeatFresh().then((status) => status.fresh);

/** null while the first check runs. */
export function useExtensionStatus(): boolean | null {
  return useCheckedOnFocus(readFresh, false);
}

/** null until known: while the first check runs, when it fails, or outside the shell. */
export function useExtensionSetup(): ExtensionSetup | null {
  return useCheckedOnFocus(readExtensionSetup, null);
}
