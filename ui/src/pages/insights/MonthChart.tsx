// The last 30 days as an area chart. The only module of the page that imports the chart
// library: the page loads it on demand, so the library never lands in the main bundle.

import { useId } from 'react';
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

import { formatMinutes } from '../../lib/format';
import { formatAxisMinutes, type MonthDay } from './rows';

export interface MonthChartProps {
  data: readonly MonthDay[];
}

const AXIS_TICK = { fill: 'var(--fg-dim)', fontSize: 11 };

function tooltipDay(label: unknown, payload: readonly { payload?: unknown }[]): string {
  const day = payload[0]?.payload as MonthDay | undefined;
  return day?.longLabel ?? String(label ?? '');
}

export function MonthChart({ data }: MonthChartProps) {
  // Gradient ids are global to the document.
  const fillId = `insights-month-fill-${useId().replace(/:/g, '')}`;
  return (
    // The first frame draws at a likely size until the container has been measured.
    <ResponsiveContainer width="100%" height="100%" initialDimension={{ width: 720, height: 224 }}>
      <AreaChart data={data as MonthDay[]} margin={{ top: 8, right: 8, bottom: 0, left: 0 }} accessibilityLayer={false}>
        <defs>
          <linearGradient id={fillId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--accent-warm)" stopOpacity={0.4} />
            <stop offset="100%" stopColor="var(--accent-warm)" stopOpacity={0} />
          </linearGradient>
        </defs>
        <CartesianGrid vertical={false} stroke="var(--border-soft)" />
        <XAxis
          dataKey="label"
          interval={5}
          tickLine={false}
          axisLine={{ stroke: 'var(--surface-border)' }}
          tick={AXIS_TICK}
        />
        <YAxis
          domain={[0, 'auto']}
          allowDecimals={false}
          tickFormatter={(value: number) => formatAxisMinutes(value)}
          width={40}
          axisLine={false}
          tickLine={false}
          tick={AXIS_TICK}
        />
        <Tooltip
          cursor={{ stroke: 'var(--border-bold)' }}
          contentStyle={{
            background: 'var(--surface-2)',
            border: '1px solid var(--border)',
            borderRadius: 10,
            fontSize: 12.5,
          }}
          labelStyle={{ color: 'var(--fg)' }}
          itemStyle={{ color: 'var(--fg-muted)' }}
          labelFormatter={tooltipDay}
          formatter={(value) => formatMinutes(Number(value))}
        />
        <Area
          type="monotone"
          dataKey="minutes"
          name="On device"
          stroke="var(--accent-warm)"
          strokeWidth={2}
          fill={`url(#${fillId})`}
          dot={false}
          activeDot={{ r: 4 }}
          fillOpacity={1}
          isAnimationActive={false}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}
