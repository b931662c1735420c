// Insights: the shape of the user's time on the device — the week in figures, today's apps
// and categories, the last 30 days as a chart and the last 365 as a heat map. The shell
// keeps the page mounted; its reads wait while another page is shown.

import { useMemo } from 'react';

import { PageHead } from '../components/PageHead';
import { useDay } from '../hooks/useRefresh';
import { useUsageTick } from '../hooks/useUsageTick';
import { localDateToday } from '../lib/format';
import { CategoryCard } from './insights/CategoryCard';
import { MonthCard } from './insights/MonthCard';
import { buildSeries, categoryShares, indexApps, topAppRows, totalSeconds, weekStats } from './insights/rows';
import { StatTile } from './insights/StatTile';
import { TopAppsCard } from './insights/TopAppsCard';
import { useInsightsData } from './insights/useInsightsData';
import { YearHeatMap } from './insights/YearHeatMap';

import './insights/InsightsPage.css';

export function InsightsPage() {
  const tick = useUsageTick();
  const data = useInsightsData(tick.lastEventAt);
  useDay();
  const today = localDateToday();

  const series = useMemo(() => buildSeries(today, data.daily), [today, data.daily]);
  const stats = useMemo(() => weekStats(series.week, series.previousWeek), [series]);
  const appIndex = useMemo(() => indexApps(data.apps), [data.apps]);
  const topRows = useMemo(() => topAppRows(data.topApps, appIndex), [data.topApps, appIndex]);
  const shares = useMemo(() => categoryShares(data.topApps, appIndex), [data.topApps, appIndex]);

  return (
    <div className="page-column insights-page" data-testid="page-insights">
      <PageHead
        eyebrow="Last 7 days · from your own device"
        title={<em className="insights-page__title">Your time, gently surfaced.</em>}
        subtitle="We don't moralize. We just show you the shape of your time."
      />
      <StatTile week={series.week} stats={stats} />
      <TopAppsCard rows={topRows} totalSeconds={totalSeconds(data.topApps)} />
      <CategoryCard shares={shares} />
      <MonthCard month={series.month} retryKey={data} />
      <YearHeatMap year={series.year} today={today} />
    </div>
  );
}
