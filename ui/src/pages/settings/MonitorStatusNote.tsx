// Says so when screen time is not (fully) measured: no display, a Wayland desktop that tells no
// one its window in front, or GNOME Shell still without our extension. Otherwise the day's totals
// would stand still without a word. Checked on mount and each time the window gets focus, as the
// desktop session can change under a running program.

import { useEffect, useState } from 'react';
import { CirclePause } from 'lucide-react';

import { getMonitorStatus, type MonitorStatus } from '../../api';

import './MonitorStatusNote.css';

/** The monitor's latest status; null until it answers, or when the check fails. */
export function useMonitorStatus(): MonitorStatus | null {
  const [status, setStatus] = useState<MonitorStatus | null>(null);

  useEffect(() => {
    let alive = true;
    let latest = 0;
    const check = () => {
      const mine = ++latest;
      getMonitorStatus()
        .then(
          (answer) => answer ?? null,
          () => null,
        )
        .then((answer) => {
          // An older check answering late must not overwrite a newer one.
          if (alive && mine === latest) setStatus(answer);
        });
    };
    check();
    window.addEventListener('focus', check);
    return () => {
      alive = false;
      window.removeEventListener('focus', check);
    };
  }, []);

  return status;
}

/** The text to show while screen time is not fully measured; null while measuring or unknown. */
export function pauseMessage(status: MonitorStatus | null): string | null {
  return status && status.status !== 'measuring' && status.message ? status.message : null;
}

export function MonitorStatusNote({ status }: { status: MonitorStatus | null }) {
  const message = pauseMessage(status);
  if (message === null) return null;
  return (
    <p className="note monitor-status-note" role="status">
      <CirclePause size={16} className="monitor-status-note__icon" aria-hidden="true" />
      <span>{message}</span>
    </p>
  );
}
