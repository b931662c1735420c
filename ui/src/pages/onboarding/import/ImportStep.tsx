// Onboarding's second step: reads what the machine already knows about the user's time,
// shows the last week and a month of daily screen time, then hands the recorded time
// to the backend to turn into tracked apps.

import { CalendarDays, ChevronLeft } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';

import { ymd } from '../../../lib/format';
import { isNavigationGuardOn, useOnboarding } from '../../../stores/onboarding';
import { ImportHeadline } from './ImportHeadline';
import { ImportInsights } from './ImportInsights';
import { ImportPlaceholder } from './ImportPlaceholder';
import { MonthCalendar } from './MonthCalendar';
import { summarize } from './rows';
import { ScanProgress } from './ScanProgress';
import { TimeSinkList } from './TimeSinkList';
import { useImportScan, type ScanPhase } from './useImportScan';

import './ImportStep.css';

const GUARD_POLL_MS = 30;

/** True once a move made just before this step was shown no longer blocks the next one. */
function useGuardOff(): boolean {
  const [off, setOff] = useState(() => !isNavigationGuardOn());
  useEffect(() => {
    if (off) return;
    const id = setInterval(() => {
      if (!isNavigationGuardOn()) setOff(true);
    }, GUARD_POLL_MS);
    return () => clearInterval(id);
  }, [off]);
  return off;
}

const CONTINUE_TEXT: Record<ScanPhase, string> = {
  idle: 'Continue',
  scanning: 'Reading…',
  aggregating: 'Almost…',
  done: 'Continue',
};

function NoHistory({ historyErrors }: { historyErrors: number }) {
  return (
    <div className="import-step__empty">
      <p className="import-step__empty-title">I didn't find any history to import yet.</p>
      <p className="import-step__empty-text">
        That's okay — Quorvel is just getting started. As you browse and use apps today, your time will appear on the
        dashboard automatically.
      </p>
      {historyErrors > 0 && (
        <p className="import-step__empty-note">
          {historyErrors} {historyErrors === 1 ? 'browser' : 'browsers'} couldn't be read. If you have Chrome or Edge
          installed, try closing them and re-running the import.
        </p>
      )}
    </div>
  );
}

export function ImportStep({ onBack }: { onBack: () => void }) {
  const { phase, status, progress, results, historyErrors } = useImportScan();
  const guardOff = useGuardOff();
  const next = useOnboarding((s) => s.next);
  const [now] = useState(() => new Date());
  const today = ymd(now);
  const summary = useMemo(() => summarize(results, now), [results, now]);

  const done = phase === 'done';
  const showData = done && summary.hasData;
  const nothingFound = done && !summary.hasData;
  const canContinue = done && guardOff;

  // Focus starts on Back (Continue is disabled while reading) and moves on to Continue once it
  // can be used, unless the user has put it somewhere else meanwhile.
  const backRef = useRef<HTMLButtonElement>(null);
  const continueRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!canContinue) return;
    const active = document.activeElement;
    if (active === backRef.current || active === document.body || active === null) continueRef.current?.focus();
  }, [canContinue]);

  return (
    <div className="import-step">
      <div className="import-step__bar">
        <button
          ref={backRef}
          type="button"
          className="btn-ghost import-step__back"
          aria-label="Back to welcome"
          autoFocus
          onClick={onBack}
        >
          <ChevronLeft size={14} aria-hidden="true" />
          Back
        </button>
        <button
          ref={continueRef}
          type="button"
          className={`btn-primary import-step__continue${canContinue ? ' import-step__continue--ready' : ''}`}
          disabled={!canContinue}
          onClick={() => void next()}
        >
          {CONTINUE_TEXT[phase]}
        </button>
      </div>

      <header className="import-step__head">
        <p className="import-step__eyebrow">Step 2</p>
        <h2 className="import-step__title">Finding your data</h2>
        <p className="import-step__lede">
          Reading every site you've visited and every app you've used. This takes a moment.
        </p>
      </header>

      {phase === 'scanning' && <ScanProgress status={status} progress={progress} />}

      {/* Nothing found: said first, where it is seen without scrolling, and no placeholder
          stays to suggest that figures are still on their way. */}
      {nothingFound && <NoHistory historyErrors={historyErrors} />}

      {showData ? (
        <ImportHeadline
          siteSeconds={summary.week.siteSeconds}
          appSeconds={summary.week.appSeconds}
          siteTrend={summary.siteTrend}
          appTrend={summary.appTrend}
        />
      ) : (
        !done && (
          <ImportPlaceholder title="Reading your numbers" boxes={['Time spent on websites', 'Time spent on apps']} />
        )
      )}

      {showData ? (
        <ImportInsights
          last7={summary.last7}
          averageSeconds={summary.week.averageSeconds}
          today={today}
          top={summary.sinks[0]}
          share={summary.share}
        />
      ) : (
        !done && <ImportPlaceholder title="Reading your insights" boxes={['Last 7 days', 'Top time sink']} />
      )}

      {done && summary.sinks.length > 0 && (
        <TimeSinkList sinks={summary.sinks} favicons={results.favicons} appIcons={results.appIcons} />
      )}

      {done && (
        <section className="card import-step__calendar" aria-label="Daily screen time">
          <div className="import-step__calendar-head">
            <h3 className="import-step__calendar-title">
              <CalendarDays size={14} aria-hidden="true" />
              Daily screen time
            </h3>
            <span className="import-step__calendar-hint">Brighter = more time on screen</span>
          </div>
          <MonthCalendar days={summary.days} today={today} />
        </section>
      )}

    </div>
  );
}
