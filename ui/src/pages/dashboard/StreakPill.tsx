// The focus streak beside the greeting; nothing at all without a streak.

import { Flame } from 'lucide-react';

export function StreakPill({ days }: { days: number }) {
  if (!(days > 0)) return null;
  const text = days === 1 ? '1 day' : `${days} day streak`;
  const title = `${days} consecutive ${days === 1 ? 'day' : 'days'} with at least one completed focus session`;
  return (
    <span className="pill pill-accent" title={title} data-testid="streak-pill">
      <Flame size={13} aria-hidden="true" />
      {text}
    </span>
  );
}
