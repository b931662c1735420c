// Whether the browser extension has reported lately: checked on mount and again each time the
// window gets focus (the user may just have installed it in the browser).

import { useEffect, useState } from 'react';

import { isExtensionHeartbeatFresh } from '../../api';

/** null while the first check runs. */
export function useExtensionStatus(): boolean | null {
  const [installed, setInstalled] = useState<boolean | null>(null);

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const check = () => {
      const mine = ++latest;
      isExtensionHeartbeatFresh()
        .then(
          (status) => status.fresh,
          () => false,
        )
        .then((fresh) => {
          // An older check answering late must not overwrite a newer one.
          if (alive && mine === latest) setInstalled(fresh);
        });
    };
    check();
    window.addEventListener('focus', check);
    return () => {
      alive = false;
      window.removeEventListener('focus', check);
    };
  }, []);

  return installed;
}
