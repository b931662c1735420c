// A small trend line without axes.

import './Sparkline.css';

export interface SparklineProps {
  data: readonly number[];
  color?: string;
  width?: number;
  height?: number;
  className?: string;
  ariaLabel?: string;
}

/** The drawn points: 2 px of margin at the sides, 3 px at top and bottom. */
export function sparklinePoints(data: readonly number[], width: number, height: number): [number, number][] {
  const n = data.length;
  if (n === 0) return [];
  const min = Math.min(...data);
  const max = Math.max(...data);
  const range = max - min || 1;
  const innerWidth = Math.max(1, width - 4);
  const innerHeight = Math.max(1, height - 6);
  return data.map((value, i) => [
    2 + (n === 1 ? innerWidth / 2 : (i / (n - 1)) * innerWidth),
    3 + (1 - (value - min) / range) * innerHeight,
  ]);
}

export function Sparkline({
  data,
  color = 'currentColor',
  width = 80,
  height = 24,
  className,
  ariaLabel = 'Trend',
}: SparklineProps) {
  const points = sparklinePoints(data, width, height);
  const last = points[points.length - 1];
  if (!last) return null;
  return (
    <svg
      className={className ? `sparkline ${className}` : 'sparkline'}
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      role="img"
      aria-label={ariaLabel}
    >
      <polyline
        points={points.map(([x, y]) => `${x},${y}`).join(' ')}
        fill="none"
        stroke={color}
        strokeWidth="1.5"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <circle cx={last[0]} cy={last[1]} r="1.5" fill={color} />
    </svg>
  );
}
