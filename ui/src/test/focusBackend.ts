// The backend's side of the running focus session for tests in jsdom: it keeps the run and
// answers the session commands from the (fake) clock as the backend does. Its clock alone
// ends phases, and a lock refuses in its own words; the test sends the news of a change.

import type { FocusBlockPhase, FocusBlockView } from '../api/types';
import type { FakeShell } from './fakeShell';

export interface BackendProfile {
  name: string;
  mode: string;
  duration_minutes: number;
  break_minutes: number;
  cycles: number;
  locked?: boolean;
}

export type Plan = Omit<FocusBlockView, 'app_ids' | 'sites' | 'phase_ends_at_ms' | 'ends_at_ms' | 'blocking' | 'elapsed_ms'>;

const two = (n: number) => String(n).padStart(2, '0');
export const clockText = (ms: number) => `${two(new Date(ms).getHours())}:${two(new Date(ms).getMinutes())}`;

export function installFocusBackend(shell: FakeShell, profiles: Record<number, BackendProfile> = {}) {
  let plan: Plan | null = null;
  let rows = 0;
  const now = () => Date.now();
  const phaseEnd = (p: Plan) => p.phase_started_ms + p.paused_total_ms + p.phase_seconds * 1000;
  const lockHolds = (p: Plan, at: number) => p.locked && p.locked_until_ms !== null && at < p.locked_until_ms;
  const plannedEnd = (p: Plan): number | null => {
    if (p.break_seconds > 0 && p.cycles === 0) return null;
    if (p.break_seconds <= 0) return phaseEnd(p);
    const round = (p.focus_seconds + p.break_seconds) * 1000;
    return phaseEnd(p) + (p.phase === 'focus' ? p.break_seconds * 1000 : 0) + Math.max(0, p.cycles - p.cycle) * round;
  };
  const startPhase = (p: Plan, phase: FocusBlockPhase, cycle: number, at: number) => {
    Object.assign(p, {
      phase,
      cycle,
      phase_started_ms: at,
      phase_seconds: phase === 'focus' ? p.focus_seconds : p.break_seconds,
      paused_total_ms: 0,
      paused_at_ms: null,
      row_id: ++rows,
    });
  };
  const lockedText = (p: Plan, rest: string) =>
    `This focus session is locked until ${clockText(p.locked_until_ms ?? 0)}. ${rest}`;

  function current(): Plan | null {
    while (plan && plan.paused_at_ms === null && now() >= phaseEnd(plan)) {
      const end = phaseEnd(plan);
      if (plan.phase === 'focus' && plan.break_seconds > 0) startPhase(plan, 'break', plan.cycle, end);
      else if (plan.phase === 'break' && (plan.cycles === 0 || plan.cycle < plan.cycles)) {
        startPhase(plan, 'focus', plan.cycle + 1, end);
      } else plan = null;
    }
    return plan;
  }

  function view(): FocusBlockView | null {
    const p = current();
    if (!p) return null;
    return {
      ...p,
      app_ids: [],
      sites: [],
      locked: lockHolds(p, now()),
      phase_ends_at_ms: p.paused_at_ms === null ? phaseEnd(p) : null,
      ends_at_ms: plannedEnd(p),
      blocking: p.phase === 'focus',
      elapsed_ms: Math.max(0, (p.paused_at_ms ?? now()) - p.phase_started_ms - p.paused_total_ms),
    };
  }

  function change(edit: (p: Plan, at: number) => string | null): unknown {
    const p = current();
    if (!p) return null;
    const refused = edit(p, now());
    return refused === null ? view() : Promise.reject(refused);
  }

  function begin(next: Plan): unknown {
    const running = current();
    if (running && lockHolds(running, now())) {
      return Promise.reject(`A locked focus session runs until ${clockText(running.locked_until_ms ?? 0)}.`);
    }
    plan = next;
    return view();
  }

  const fresh = (over: Partial<Plan>): Plan => ({
    profile_id: null,
    name: '',
    locked: false,
    locked_until_ms: null,
    focus_seconds: 0,
    break_seconds: 0,
    cycles: 1,
    phase: 'focus',
    cycle: 1,
    phase_started_ms: now(),
    phase_seconds: 0,
    paused_total_ms: 0,
    paused_at_ms: null,
    session_type: 'Custom',
    mode: null,
    row_id: ++rows,
    ...over,
  });

  const fromProfile = (id: number): Plan => {
    const p = profiles[id]!;
    const type = p.mode === 'classic' ? 'Pomodoro' : p.mode === 'deep' ? 'Deep work' : 'Custom';
    const next = fresh({
      profile_id: id,
      name: p.name,
      locked: p.locked ?? false,
      focus_seconds: p.duration_minutes * 60,
      break_seconds: p.break_minutes * 60,
      cycles: p.cycles,
      phase_seconds: p.duration_minutes * 60,
      session_type: type,
      mode: p.mode,
    });
    if (next.locked) next.locked_until_ms = plannedEnd(next);
    return next;
  };

  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    start_focus_block: ({ profileId }) =>
      profiles[Number(profileId)]
        ? begin(fromProfile(Number(profileId)))
        : Promise.reject(`no focus_profile with id ${String(profileId)}`),
    start_focus_timer: ({ seconds, sessionType }) =>
      begin(
        fresh({
          name: String(sessionType),
          session_type: String(sessionType),
          focus_seconds: Number(seconds),
          phase_seconds: Number(seconds),
        }),
      ),
    focus_block_phase: ({ phase, cycle }) =>
      change((p, at) => {
        if (p.phase === phase && p.cycle === cycle) return null;
        if (phase === 'break' && p.phase === 'focus' && cycle === p.cycle && p.break_seconds > 0) {
          if (lockHolds(p, at)) return lockedText(p, 'Its breaks come on time.');
          startPhase(p, 'break', p.cycle, at);
          return null;
        }
        if (phase === 'focus' && p.phase === 'break' && cycle === p.cycle + 1 && (p.cycles === 0 || cycle <= p.cycles)) {
          startPhase(p, 'focus', cycle, at);
          return null;
        }
        return `the session is in its ${p.phase} of cycle ${p.cycle}; it can't move to the ${String(phase)} of cycle ${String(cycle)}`;
      }),
    pause_focus_block: () =>
      change((p, at) => {
        if (lockHolds(p, at)) return lockedText(p, "It can't be paused.");
        p.paused_at_ms ??= at;
        return null;
      }),
    resume_focus_block: () =>
      change((p, at) => {
        if (p.paused_at_ms !== null) {
          p.paused_total_ms += Math.max(0, at - p.paused_at_ms);
          p.paused_at_ms = null;
        }
        return null;
      }),
    extend_focus_block: ({ seconds }) =>
      change((p) => {
        p.phase_seconds += Number(seconds);
        return null;
      }),
    end_focus_block() {
      const p = current();
      if (p && lockHolds(p, now())) return Promise.reject(lockedText(p, "It can't be stopped before then."));
      plan = null;
      return null;
    },
    get_focus_block: () => view(),
  };

  const others = shell.answer;
  shell.answer = (cmd, args) => {
    const answer = answers[cmd];
    return answer ? answer(args ?? {}) : others(cmd, args);
  };
  return {
    answers,
    view,
    /** A run held already (at boot, or started elsewhere). */
    hold(id: number, over: Partial<Plan> = {}) {
      plan = { ...fromProfile(id), ...over };
    },
  };
}

/** The backend's news that stored data of `kinds` changed (a phase end writes the settings). */
export function sendNews(shell: FakeShell, kinds: string[] = ['settings']): void {
  shell.emit('quorvel://data-changed', { kinds });
}
