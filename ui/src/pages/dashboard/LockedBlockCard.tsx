// The locked blocks running now: a locked focus session, with what it blocks, and each
// locked timed block of a site, with the time left on its lock. Shown only while a lock
// holds; the backend holds them, so they are read from there.

import { useCallback, useEffect, useState } from 'react';
import { Lock } from 'lucide-react';

import { getFocusBlock, listLocks, type FocusBlockView, type LockInForce } from '../../api';
import { lockEndText } from '../../lib/lockEndText';
import { useRefresh } from '../../hooks/useRefresh';

import './LockedBlockCard.css';

const CLOCK_EVERY_MS = 15_000;

/** "25 min left", or past an hour the end itself: "until 14:30" / "until Mon 14:30". */
export function lockLeftText(untilMs: number, nowMs: number): string {
  const minutes = Math.max(1, Math.ceil((untilMs - nowMs) / 60_000));
  if (minutes > 60) return `until ${lockEndText(untilMs, nowMs)}`;
  return `${minutes} min left`;
}

function blocksText(view: FocusBlockView): string {
  const parts: string[] = [];
  if (view.sites.length > 0) parts.push(`${view.sites.length} site${view.sites.length === 1 ? '' : 's'}`);
  if (view.app_ids.length > 0) parts.push(`${view.app_ids.length} program${view.app_ids.length === 1 ? '' : 's'}`);
  if (parts.length === 0) return 'Nothing blocked, but it runs to the end.';
  return `${view.phase === 'focus' ? 'Blocking' : 'Blocks while focusing:'} ${parts.join(' and ')}.`;
}

export function LockedBlockCard() {
  const [view, setView] = useState<FocusBlockView | null>(null);
  const [sites, setSites] = useState<LockInForce[]>([]);
  const [now, setNow] = useState(Date.now);

  const read = useCallback(
    () =>
      Promise.all([getFocusBlock(), listLocks()]).then(
        ([answer, locks]) => {
          setView(answer);
          setSites((locks ?? []).filter((lock) => lock.source === 'timed_block'));
          setNow(Date.now());
        },
        (error: unknown) => console.warn('[today] locks read failed:', error),
      ),
    [],
  );
  // No period: the backend tells of every change to the locks it holds.
  useRefresh(read, { reads: ['get_focus_block', 'list_locks'] });

  const until = view?.locked ? view.locked_until_ms : null;
  const siteLocks = sites.filter((lock) => now < lock.until_ms);
  const ticking = until !== null || sites.length > 0;
  useEffect(() => {
    if (!ticking) return undefined;
    const timer = setInterval(() => setNow(Date.now()), CLOCK_EVERY_MS);
    return () => clearInterval(timer);
  }, [ticking]);

  return (
    <>
      {view && until !== null && now < until && <SessionLock view={view} until={until} now={now} />}
      {siteLocks.map((lock) => (
        <section
          key={lock.name}
          className="card locked-block"
          aria-label={`Locked block of ${lock.name}`}
          data-testid="locked-site"
        >
          <span className="locked-block__icon" aria-hidden="true">
            <Lock size={16} />
          </span>
          <div className="locked-block__text">
            <p className="locked-block__title">
              {lock.name} is locked · <span className="nums-tabular">{lockLeftText(lock.until_ms, now)}</span>
            </p>
            <p className="locked-block__sub">Blocked until then; it can't be unblocked or removed before.</p>
          </div>
        </section>
      ))}
    </>
  );
}

function SessionLock({ view, until, now }: { view: FocusBlockView; until: number; now: number }) {
  return (
    <section className="card locked-block" aria-label="Locked focus session" data-testid="locked-block">
      <span className="locked-block__icon" aria-hidden="true">
        <Lock size={16} />
      </span>
      <div className="locked-block__text">
        <p className="locked-block__title">
          {view.name} is locked · <span className="nums-tabular">{lockLeftText(until, now)}</span>
        </p>
        <p className="locked-block__sub">{blocksText(view)}</p>
      </div>
    </section>
  );
}
