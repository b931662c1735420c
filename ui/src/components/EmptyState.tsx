// The block a list shows when it has nothing to show: a quiet drawing, a title, a hint.

import { useId, type ReactNode } from 'react';

import './EmptyState.css';

export type EmptyStateVariant = 'calm' | 'search' | 'apps' | 'sessions' | 'patterns';

export interface EmptyStateProps {
  variant?: EmptyStateVariant;
  title: ReactNode;
  detail?: ReactNode;
  action?: ReactNode;
  className?: string;
}

// A radial glow fading out from the centre, shared by three drawings.
function Glow({ id, r, opacity }: { id: string; r: number; opacity: number }) {
  return (
    <>
      <defs>
        <radialGradient id={id}>
          <stop offset="0" stopColor="currentColor" stopOpacity={opacity} />
          <stop offset="1" stopColor="currentColor" stopOpacity="0" />
        </radialGradient>
      </defs>
      <circle cx="60" cy="60" r={r} fill={`url(#${id})`} />
    </>
  );
}

// A vertical gradient of the current colour, for the filled drawings.
function Fade({ id, from, to }: { id: string; from: number; to: number }) {
  return (
    <defs>
      <linearGradient id={id} x1="0" y1="0" x2="0" y2="1">
        <stop offset="0" stopColor="currentColor" stopOpacity={from} />
        <stop offset="1" stopColor="currentColor" stopOpacity={to} />
      </linearGradient>
    </defs>
  );
}

const SPARKS: readonly (readonly [cx: number, cy: number, arm: number, opacity: number])[] = [
  [36, 41, 10, 0.6],
  [60, 35, 14, 0.8],
  [86, 52, 8, 0.5],
  [78, 86, 12, 0.7],
  [36, 82, 8, 0.5],
];

const BARS: readonly (readonly [width: number, y: number, outline: number])[] = [
  [76, 34, 0.2],
  [64, 56, 0.3],
  [52, 78, 0.4],
];

function Drawing({ variant, id }: { variant: EmptyStateVariant; id: string }) {
  switch (variant) {
    case 'search':
      return (
        <>
          <Glow id={id} r={50} opacity={0.15} />
          <circle cx="54" cy="54" r="22" fill="none" stroke="currentColor" strokeWidth="1.5" opacity=".5" />
          <line
            x1="70"
            y1="70"
            x2="88"
            y2="88"
            stroke="currentColor"
            strokeWidth="1.5"
            strokeLinecap="round"
            opacity=".6"
          />
          <circle cx="46" cy="54" r="1.5" fill="currentColor" opacity=".5" />
          <circle cx="54" cy="54" r="1.5" fill="currentColor" opacity=".6" />
          <circle cx="62" cy="54" r="1.5" fill="currentColor" opacity=".5" />
        </>
      );
    case 'apps':
      return (
        <>
          <Fade id={id} from={0.4} to={0.1} />
          {BARS.map(([width, y, outline]) => (
            <rect
              key={y}
              x={60 - width / 2}
              y={y}
              width={width}
              height="18"
              rx="5"
              fill={`url(#${id})`}
              stroke="currentColor"
              strokeOpacity={outline}
            />
          ))}
        </>
      );
    case 'sessions':
      return (
        <>
          <Fade id={id} from={0.3} to={0.05} />
          <path d="M24 80A36 36 0 0 1 96 80Z" fill={`url(#${id})`} />
          <path d="M24 80A36 36 0 0 1 96 80" fill="none" stroke="currentColor" strokeWidth="1.5" opacity=".6" />
          <line x1="14" y1="80" x2="106" y2="80" stroke="currentColor" opacity=".4" />
          <circle cx="60" cy="80" r="3" fill="currentColor" />
        </>
      );
    case 'patterns':
      return (
        <>
          <Glow id={id} r={56} opacity={0.18} />
          {SPARKS.map(([cx, cy, arm, opacity]) => (
            <path
              key={`${cx},${cy}`}
              d={`M${cx - arm} ${cy}H${cx + arm}M${cx} ${cy - arm}V${cy + arm}`}
              stroke="currentColor"
              strokeWidth="1.5"
              strokeLinecap="round"
              opacity={opacity}
            />
          ))}
        </>
      );
    case 'calm':
    default:
      return (
        <>
          <Glow id={id} r={56} opacity={0.18} />
          <circle cx="60" cy="60" r="42" fill="none" stroke="currentColor" strokeWidth="1" opacity=".18" />
          <circle cx="60" cy="60" r="30" fill="none" stroke="currentColor" strokeWidth="1" opacity=".3" />
          <circle cx="60" cy="60" r="18" fill="none" stroke="currentColor" strokeWidth="1.5" opacity=".55" />
          <circle cx="60" cy="60" r="3" fill="currentColor" />
        </>
      );
  }
}

export function EmptyState({ variant = 'calm', title, detail, action, className }: EmptyStateProps) {
  // Gradient ids must be unique in the document: several empty states can show at once.
  const id = `empty-state-${useId().replace(/:/g, '')}`;
  return (
    <div className={className ? `empty-state ${className}` : 'empty-state'} data-variant={variant}>
      <svg
        className="empty-state__art"
        viewBox="0 0 120 120"
        width="96"
        height="96"
        aria-hidden="true"
        focusable="false"
      >
        <Drawing variant={variant} id={id} />
      </svg>
      <div className="empty-state__title">{title}</div>
      {detail != null && detail !== false && <div className="empty-state__detail">{detail}</div>}
      {action != null && action !== false && <div className="empty-state__action">{action}</div>}
    </div>
  );
}
