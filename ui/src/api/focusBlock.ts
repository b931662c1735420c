// The backend's hold on a running focus session: its plan, the blocks it applies while
// focusing, and its lock. Every call answers null when no block is stored.

import { invokeCommand } from './bridge';

/** The stored session as the backend sees it now (rolled forward to the current phase). */
export interface FocusBlockView {
  profile_id: number;
  name: string;
  /** The lock is in force now. */
  locked: boolean;
  locked_until_ms: number | null;
  app_ids: number[];
  sites: string[];
  phase: 'focus' | 'break';
  cycle: number;
  cycles: number;
  focus_seconds: number;
  break_seconds: number;
  phase_started_ms: number;
  phase_seconds: number;
  paused_total_ms: number;
  paused_at_ms: number | null;
  /** null while paused. */
  phase_ends_at_ms: number | null;
  /** null when the session has no end. */
  ends_at_ms: number | null;
  blocking: boolean;
}

export const startFocusBlock = (profileId: number, startedAtMs: number) =>
  invokeCommand<FocusBlockView>('start_focus_block', { profileId, startedAtMs });

export const focusBlockPhase = (phase: 'focus' | 'break', cycle: number, atMs: number) =>
  invokeCommand<FocusBlockView>('focus_block_phase', { phase, cycle, atMs });

export const pauseFocusBlock = (atMs: number) => invokeCommand<FocusBlockView>('pause_focus_block', { atMs });

export const resumeFocusBlock = (atMs: number) => invokeCommand<FocusBlockView>('resume_focus_block', { atMs });

export const extendFocusBlock = (seconds: number) =>
  invokeCommand<FocusBlockView>('extend_focus_block', { seconds });

export const endFocusBlock = () => invokeCommand<null>('end_focus_block', {});

export const getFocusBlock = () => invokeCommand<FocusBlockView>('get_focus_block', {});

/** The Websites page's timed block, with the lock it may carry. */
export const blockSiteFor = (site: string, durationMinutes: number, locked: boolean) =>
  invokeCommand<null>('block_blocked_site_temporarily', { site, durationMinutes, locked });

/** When a lock ends, as the backend words it: "HH:MM" today, else "Mon 14:30". */
export function lockEndText(untilMs: number, nowMs: number = Date.now()): string {
  const until = new Date(untilMs);
  const now = new Date(nowMs);
  const hhmm = `${String(until.getHours()).padStart(2, '0')}:${String(until.getMinutes()).padStart(2, '0')}`;
  const sameDay =
    until.getFullYear() === now.getFullYear() && until.getMonth() === now.getMonth() && until.getDate() === now.getDate();
  if (sameDay) return hhmm;
  return `${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][until.getDay()]} ${hhmm}`;
}
