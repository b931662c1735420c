// Today: the home screen. Greeting and streak, the day's time on the device, today's apps
// and sites with their rules, and the limits in force.

import { useCallback, useMemo, useState } from 'react';

import { BlockScheduleModal } from '../components/BlockScheduleModal';
import { useUsageTicks } from '../hooks/useUsageTick';
import { limitDays, type BlockScheduleValues } from '../lib/appLimits';
import { useUnblockClock } from '../lib/blocklist';
import { localDateToday } from '../lib/format';
import { useOnboarding } from '../stores/onboarding';
import { blockFromList } from './dashboard/blockSite';
import { Hero } from './dashboard/Hero';
import { extendFromCard, removeLimit, saveLimit, type LimitTarget } from './dashboard/limitActions';
import { LimitsTodayCard } from './dashboard/LimitsTodayCard';
import { LockedBlockCard } from './dashboard/LockedBlockCard';
import {
  buildLimitRows,
  buildTodayRows,
  dateLine,
  pageTitle,
  trendDates,
  trendSeries,
  type AppRow,
} from './dashboard/rows';
import { StreakPill } from './dashboard/StreakPill';
import { SuggestionCard } from './dashboard/SuggestionCard';
import { TopList } from './dashboard/TopList';
import { useDashboardData } from './dashboard/useDashboardData';

import './dashboard/DashboardPage.css';

export function DashboardPage() {
  const ticks = useUsageTicks();
  const tick = ticks.shown;
  const data = useDashboardData(ticks);
  const { apps, setApps, blocked, unblocks, markBlocked, suggestion, removeSuggestion } = data;
  const unblockNow = useUnblockClock([...unblocks.values()]);
  const name = useOnboarding((s) => s.name);
  const [limitTarget, setLimitTarget] = useState<LimitTarget | null>(null);

  const now = new Date();
  const { topApps, todaySites, weekDaily } = data;
  const rows = useMemo(() => buildTodayRows(topApps, todaySites, blocked), [topApps, todaySites, blocked]);
  const today = localDateToday();
  const limitRows = useMemo(() => buildLimitRows(apps, blocked, rows, today), [apps, blocked, rows, today]);
  const trendKey = trendDates(now).join(',');
  const trend = useMemo(() => trendSeries(trendKey.split(','), weekDaily), [trendKey, weekDaily]);

  const openLimit = useCallback((row: AppRow, tracked: LimitTarget['tracked']) => {
    setLimitTarget({ bundleId: row.bundle_id, displayName: row.name, tracked });
  }, []);
  const block = useCallback((domain: string) => blockFromList(domain, markBlocked), [markBlocked]);
  const extend = useCallback(
    (appId: number, appName: string) => extendFromCard(appId, appName, apps, setApps),
    [apps, setApps],
  );

  const tracked = limitTarget?.tracked ?? null;

  return (
    <div className="dashboard-page" data-testid="page-dashboard">
      <header className="dashboard-page__head">
        <div className="dashboard-page__greeting">
          <p className="dashboard-page__date">{dateLine(now)}</p>
          <h1 className="dashboard-page__title">{pageTitle(name, now)}</h1>
          <StreakPill days={data.streakDays} />
        </div>
        {suggestion && (
          <SuggestionCard
            key={`${suggestion.domain}:${suggestion.kind}`}
            suggestion={suggestion}
            todaySites={todaySites}
            onBlocked={markBlocked}
            onRemove={() => removeSuggestion(suggestion)}
          />
        )}
      </header>

      <LockedBlockCard />
      <Hero tick={tick} total={data.total} trend={trend} />
      <TopList
        rows={rows}
        loaded={data.loaded}
        apps={apps}
        unblocks={unblocks}
        now={unblockNow}
        onEditLimit={openLimit}
        onBlock={block}
      />
      <LimitsTodayCard rows={limitRows} unblocks={unblocks} now={unblockNow} onExtend={extend} />

      <BlockScheduleModal
        open={limitTarget !== null}
        onClose={() => setLimitTarget(null)}
        appName={limitTarget?.displayName ?? ''}
        isEdit={tracked !== null}
        initial={{
          minutes: tracked?.daily_limit_minutes ?? 60,
          daysOfWeek: limitDays(tracked?.block_days_of_week),
          warningMinutes: tracked?.block_warning_minutes ?? 5,
          blockMode: tracked?.block_mode === 'hard' ? 'hard' : 'soft',
        }}
        onSave={(values: BlockScheduleValues) =>
          limitTarget ? saveLimit(limitTarget, values, setApps) : Promise.resolve()
        }
        onRemove={limitTarget?.tracked ? () => removeLimit(limitTarget, setApps) : undefined}
      />
    </div>
  );
}
