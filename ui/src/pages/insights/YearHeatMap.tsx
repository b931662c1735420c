// The last 365 days, one cell per day: one memoised SVG built from the day series alone,
// so a refresh that brings the same figures leaves every cell untouched. The cells follow
// the page's first paint (their style and layout are most of its cost); the SVG keeps its
// size meanwhile, so nothing below it moves. While the page is hidden the cells are gone.

import { memo, useMemo } from 'react';

import { useWeightAfterPaint } from '../../hooks/usePageWeight';
import { formatMinutes } from '../../lib/format';
import {
  buildHeatGrid,
  CELL,
  CELL_RADIUS,
  heatCellClass,
  heatMapFootnote,
  heatMapLabel,
  HEAT_LEVEL_NAMES,
  LABEL_SIZE,
  LEFT,
  PITCH,
  ROW_LABELS,
  TOP,
  yearSummary,
  type HeatLevel,
} from './heatmap';
import { InsightsCard } from './InsightsCard';
import type { YearDay } from './rows';

import './YearHeatMap.css';

export interface YearHeatMapProps {
  year: readonly YearDay[];
  today: string;
}

function YearHeatMapView({ year, today }: YearHeatMapProps) {
  const grid = useMemo(() => buildHeatGrid(year, today), [year, today]);
  const summary = useMemo(() => yearSummary(year, today), [year, today]);
  const painted = useWeightAfterPaint();
  const cells = useMemo(
    () =>
      painted
        ? grid.cells.map((cell) => (
            <rect
              key={cell.date}
              className={heatCellClass(cell.level)}
              x={LEFT + cell.column * PITCH}
              y={TOP + cell.row * PITCH}
              width={CELL}
              height={CELL}
              rx={CELL_RADIUS}
              data-date={cell.date}
            >
              <title>{`${cell.date}: ${formatMinutes(cell.minutes)} on device`}</title>
            </rect>
          ))
        : null,
    [painted, grid],
  );

  return (
    <InsightsCard
      index={4}
      title="Time on device, day by day"
      subtitle="Each cell is a day. Brighter means more time on device."
      meta="Last 365 days"
    >
      <svg
        className="insights-heat__map"
        viewBox={`0 0 ${grid.width} ${grid.height}`}
        role="img"
        aria-label={heatMapLabel(summary, today)}
      >
        <g className="insights-heat__labels" fontSize={LABEL_SIZE}>
          {grid.monthLabels.map((m) => (
            <text key={m.column} x={LEFT + m.column * PITCH} y={LABEL_SIZE}>
              {m.label}
            </text>
          ))}
          {ROW_LABELS.map((label, row) =>
            label ? (
              <text key={label} x={0} y={TOP + row * PITCH + CELL / 2} dominantBaseline="central">
                {label}
              </text>
            ) : null,
          )}
        </g>
        {cells}
      </svg>
      <div className="insights-heat__legend">
        <span>Less</span>
        {HEAT_LEVEL_NAMES.map((name, level) => (
          <span key={name} className="insights-heat__level">
            <span className={`insights-heat__swatch ${heatCellClass(level as HeatLevel)}`} aria-hidden="true" />
            {name}
          </span>
        ))}
        <span>· the same scale every day</span>
      </div>
      <p className="insights-card__foot">{heatMapFootnote(summary)}</p>
    </InsightsCard>
  );
}

export const YearHeatMap = memo(YearHeatMapView);
