// The scan's orb, its status text and how far it has come.

import { SCAN_STEPS } from './rows';

import './ScanProgress.css';

export function ScanProgress({ status, progress }: { status: string; progress: number }) {
  const percent = Math.min(100, (progress / SCAN_STEPS) * 100);
  return (
    <div className="scan-progress" role="status" aria-live="polite">
      <div className="scan-progress__orb" aria-hidden="true">
        <span className="scan-progress__ring scan-progress__ring--outer" />
        <span className="scan-progress__ring scan-progress__ring--middle" />
        <span className="scan-progress__ring scan-progress__ring--inner" />
        <span className="scan-progress__dot" />
      </div>
      <p className="scan-progress__status">{status}</p>
      <div
        className="bar scan-progress__bar"
        role="progressbar"
        aria-label="Import progress"
        aria-valuemin={0}
        aria-valuemax={SCAN_STEPS}
        aria-valuenow={progress}
      >
        <span style={{ width: `${percent}%` }} />
      </div>
      <p className="scan-progress__step nums-tabular">
        Step {progress} of {SCAN_STEPS}
      </p>
    </div>
  );
}
