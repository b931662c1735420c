// The prompts raised when a tracked program passes its daily limit: a dialog for a soft
// limit, a ten-second warning before a hard limit closes the program, and a banner after
// it did. Mounted once by the shell, so they answer on every page from the start.

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import {
  addDailyLimitExtra,
  apiErrorToMessage,
  cachedFetch,
  cancelPendingHardKill,
  focusMainWindow,
  killProcessByPath,
  listApps,
  onHardBlockFired,
  onHardBlockWarning,
  onSoftBlockFired,
  type App,
  type LimitHit,
} from '../api';
import { BusyButton } from '../components/BusyButton';
import { DialogLayer } from '../components/DialogLayer';
import { useAppEvent } from '../hooks/useAppEvent';
import { formatSeconds } from '../lib/format';
import { lockEndText } from '../lib/lockEndText';
import { effectiveLimitAfterExtra, extensionToast, type ExtensionToastKind } from '../lib/limitExtension';
import { listOr } from '../lib/lists';
import {
  ensureNotificationPermission,
  notifyHardBlock,
  notifyHardBlockWarning,
  notifySoftBlock,
} from '../lib/notifications';
import { usePage } from '../stores/page';
import { toast } from '../stores/toasts';

import './LimitPrompts.css';

/** The backend waits this long before closing; the warning counts the same. */
export const HARD_BLOCK_COUNTDOWN_SECONDS = 10;
const COUNTDOWN_REDRAW_MS = 100;
export const HARD_BLOCK_BANNER_MS = 8000;
const PROMPT_EXTENSION_MINUTES = 5;
const BANNER_EXTENSION_MINUTES = 15;
/**
 * The monitor reports an app over a soft limit on every poll; after "Maybe later" its
 * prompt waits this long before it asks again.
 */
export const SOFT_PROMPT_SNOOZE_MS = 5 * 60 * 1000;

const RING_RADIUS = 26;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

export interface LimitPromptProps {
  /** The hit shown; nothing is drawn while it is null. */
  hit: LimitHit | null;
  /**
   * Closes the prompt showing `hit`; a newer hit shown meanwhile stays. `later`: put off
   * without acting on the limit, so the same app's prompt waits before it asks again.
   */
  onClose: (hit: LimitHit, later?: 'later') => void;
}

/** A schedule closed, or is closing, the app: there is no daily limit to extend. */
export const isScheduleHit = (hit: LimitHit): boolean => typeof hit.schedule_id === 'number';

/** The running focus session's name, when it is the session that blocks the app. */
const focusOf = (hit: LimitHit): string | undefined => (typeof hit.focus_name === 'string' ? hit.focus_name : undefined);

/** A focus session blocks the app: no limit to extend either. */
export const isFocusHit = (hit: LimitHit): boolean => focusOf(hit) !== undefined;

/** What closes the app when no daily limit does: a live schedule or the focus session. */
const scheduleLine = (hit: LimitHit): string =>
  isFocusHit(hit)
    ? `${hit.display_name} is blocked during your focus session.`
    : `Your ${hit.schedule_name ?? ''} schedule is live.`;

/** Why a schedule or the focus session closes the app; none for a limit hit. */
const reasonOf = (hit: LimitHit): string | undefined =>
  isScheduleHit(hit) || isFocusHit(hit) ? scheduleLine(hit) : undefined;

function inBody(node: ReactNode) {
  // Portalled so a transformed page layer cannot become the fixed layer's frame.
  return typeof document === 'undefined' ? node : createPortal(node, document.body);
}

/**
 * The tracked apps with their stored limits: the list read at start or by a page since, else
 * a read of its own. A failed read counts as an empty list, as an app missing from it does.
 */
async function trackedApps(): Promise<App[]> {
  try {
    const list = await cachedFetch('list_apps', undefined, listApps);
    return listOr(list);
  } catch {
    return [];
  }
}

/** Adds minutes to today's limit and reports it; true when the extension went through. */
async function extendLimit(hit: LimitHit, minutes: number, kind: ExtensionToastKind): Promise<boolean> {
  let result;
  try {
    result = await addDailyLimitExtra(hit.app_id, minutes);
  } catch (error) {
    toast.error('Could not extend the limit', apiErrorToMessage(error));
    return false;
  }
  if (result) {
    extensionToast({
      name: hit.display_name,
      result,
      minutes,
      kind,
      effectiveMinutes: effectiveLimitAfterExtra(await trackedApps(), hit.app_id, result.new_extra),
    });
  }
  return true;
}

interface PromptFrameProps {
  role: 'dialog' | 'alertdialog';
  label: string;
  testid: string;
  backdropClass: string;
  dialogClass: string;
  onClose: () => void;
  children: ReactNode;
}

/**
 * A modal prompt over the page: a press on the backdrop or Escape closes it; the focus stays
 * inside. Opened over a focus session, it is the topmost layer, so Escape closes the prompt
 * and leaves the session running.
 */
function PromptFrame({ role, label, testid, backdropClass, dialogClass, onClose, children }: PromptFrameProps) {
  return (
    <DialogLayer
      open
      onClose={onClose}
      role={role}
      backdrop={{ press: 'close', className: `limit-prompts__backdrop ${backdropClass}` }}
      className={`limit-prompts__dialog ${dialogClass}`}
      aria-label={label}
      data-testid={testid}
    >
      {children}
    </DialogLayer>
  );
}

export function SoftBlockDialog({ hit, onClose }: LimitPromptProps) {
  const [busy, setBusy] = useState<'close' | 'extend' | null>(null);
  if (!hit) return null;

  const name = hit.display_name;

  const takeBreak = async () => {
    if (busy) return;
    setBusy('close');
    try {
      const count = await killProcessByPath(hit.bundle_id);
      if ((count ?? 0) > 0) toast.success(`Closed ${name}`, 'Process terminated.');
      else toast.info(`${name} wasn't running`, "Looks like you'd already switched away — no action needed.");
    } catch (error) {
      toast.error('Could not close the app', apiErrorToMessage(error));
    } finally {
      setBusy(null);
      onClose(hit);
    }
  };

  const extend = async () => {
    if (busy) return;
    setBusy('extend');
    const ok = await extendLimit(hit, PROMPT_EXTENSION_MINUTES, 'prompt');
    setBusy(null);
    if (ok) onClose(hit);
  };

  const later = () => onClose(hit, 'later');

  return (
    <PromptFrame
      role="dialog"
      label="Daily limit reached"
      testid="soft-block-dialog"
      backdropClass="soft-block-dialog"
      dialogClass=""
      onClose={later}
    >
      {/* Focus lands on the title, not a button, so keys typed into the program a
          moment ago do not pick an action. */}
      <h2 className="limit-prompts__title" tabIndex={-1} data-autofocus>
        Time for a break
      </h2>
      <p className="limit-prompts__text">
        {`You've used ${formatSeconds(hit.seconds_used)} of your ${hit.limit_minutes}-min limit on ${name} today. Close it for a while, or push the limit back — either is fine.`}
      </p>
      <div className="limit-prompts__actions">
        <BusyButton
          className="btn btn-primary limit-prompts__btn"
          busy={busy === 'close'}
          disabled={busy !== null}
          onClick={() => void takeBreak()}
        >
          Take a break (close it)
        </BusyButton>
        <BusyButton
          className="btn limit-prompts__btn limit-prompts__btn--quiet"
          busy={busy === 'extend'}
          disabled={busy !== null}
          onClick={() => void extend()}
        >
          Extend +5 min (today only)
        </BusyButton>
        <button
          type="button"
          className="btn btn-ghost limit-prompts__btn"
          onClick={() => {
            // The prompt would otherwise be back over the Apps page at the next poll.
            later();
            usePage.getState().setPage('apps');
          }}
        >
          Open Quorvel to adjust
        </button>
        <button type="button" className="btn btn-ghost limit-prompts__btn" onClick={later}>
          Maybe later
        </button>
      </div>
    </PromptFrame>
  );
}

export function HardBlockWarningDialog(props: LimitPromptProps) {
  // A warning for another app starts its own countdown from the moment it arrives.
  return props.hit ? <WarningPanel key={props.hit.app_id} {...props} hit={props.hit} /> : null;
}

function WarningPanel({ hit, onClose }: LimitPromptProps & { hit: LimitHit }) {
  const [startedAt] = useState(() => Date.now());
  const [now, setNow] = useState(startedAt);
  const [busy, setBusy] = useState<'extend' | 'cancel' | null>(null);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), COUNTDOWN_REDRAW_MS);
    return () => clearInterval(timer);
  }, []);

  const remaining = Math.max(0, HARD_BLOCK_COUNTDOWN_SECONDS - (now - startedAt) / 1000);
  const seconds = Math.ceil(remaining);
  const expired = remaining <= 0;

  // The backend closes the program on its own clock; at zero only the warning goes.
  useEffect(() => {
    if (expired) onClose(hit);
  }, [expired, hit, onClose]);

  const name = hit.display_name;
  const focus = isFocusHit(hit);
  const schedule = isScheduleHit(hit) || focus;
  // A locked session's close is a promise kept: no way to keep the app open.
  const lockedUntil = typeof hit.locked_until_ms === 'number' ? hit.locked_until_ms : null;

  const extend = async () => {
    if (busy) return;
    setBusy('extend');
    const ok = await extendLimit(hit, PROMPT_EXTENSION_MINUTES, 'warning');
    setBusy(null);
    if (ok) onClose(hit);
  };

  const cancelKill = async () => {
    if (busy) return;
    setBusy('cancel');
    try {
      const cancelled = await cancelPendingHardKill(hit.app_id);
      onClose(hit);
      // false: the close was no longer pending, so there is nothing to report.
      if (cancelled === true) {
        toast.success(
          `Cancelled kill for ${name}`,
          focus
            ? "You can keep using the app. We won't try again until the next focus phase."
            : schedule
              ? `You can keep using the app. We won't try again until ${hit.schedule_name ?? ''} starts again.`
              : "You can keep using the app. We won't try again until the next focus session.",
        );
      }
    } catch (error) {
      toast.error('Could not cancel the kill', apiErrorToMessage(error));
    } finally {
      setBusy(null);
    }
  };

  return (
    <PromptFrame
      role="alertdialog"
      label="Hard block warning"
      testid="hard-block-warning"
      backdropClass="limit-prompts__backdrop--warning hard-block-warning"
      dialogClass="hard-block-warning__dialog"
      onClose={() => onClose(hit)}
    >
      <div className="hard-block-warning__head">
        <div className="hard-block-warning__ring" data-testid="hard-block-countdown">
          <svg viewBox="0 0 60 60" width="60" height="60" aria-hidden="true">
            <circle className="hard-block-warning__track" cx="30" cy="30" r={RING_RADIUS} />
            <circle
              className="hard-block-warning__arc"
              cx="30"
              cy="30"
              r={RING_RADIUS}
              strokeDasharray={RING_LENGTH}
              strokeDashoffset={RING_LENGTH * (1 - remaining / HARD_BLOCK_COUNTDOWN_SECONDS)}
              transform="rotate(-90 30 30)"
            />
          </svg>
          <span className="hard-block-warning__seconds nums-tabular" aria-hidden="true">
            {seconds}
          </span>
        </div>
        <h2 className="limit-prompts__title" tabIndex={-1} data-autofocus>
          {`Closing ${name}`}
        </h2>
      </div>
      <p className="limit-prompts__text">
        {lockedUntil !== null
          ? `${scheduleLine(hit)} The session is locked until ${lockEndText(lockedUntil)}, so Quorvel will close it in a few seconds.`
          : schedule
          ? `${scheduleLine(hit)} Quorvel will close it in a few seconds — unless you want to keep going.`
          : `You hit your ${hit.limit_minutes}-min daily limit (${formatSeconds(hit.seconds_used)} today). Quorvel will close it in a few seconds — unless you want to keep going.`}
      </p>
      <div className="limit-prompts__actions">
        {/* A schedule has no limit to extend; cancelling spares the app for this run of it. */}
        {!schedule && (
          <BusyButton
            className="btn btn-primary limit-prompts__btn"
            busy={busy === 'extend'}
            disabled={busy !== null}
            onClick={() => void extend()}
          >
            Extend +5 min (today only)
          </BusyButton>
        )}
        {lockedUntil === null && (
          <BusyButton
            className={`btn limit-prompts__btn ${schedule ? 'btn-primary' : 'limit-prompts__btn--quiet'}`}
            busy={busy === 'cancel'}
            spinner={null}
            disabled={busy !== null}
            onClick={() => void cancelKill()}
          >
            Cancel — keep the app open
          </BusyButton>
        )}
        <button type="button" className="btn btn-ghost limit-prompts__btn" onClick={() => onClose(hit)}>
          {`Let it close (${seconds}s)`}
        </button>
      </div>
    </PromptFrame>
  );
}

export function HardBlockBanner({ hit, onClose }: LimitPromptProps) {
  const [busy, setBusy] = useState(false);
  if (!hit) return null;
  const focus = isFocusHit(hit);
  const schedule = isScheduleHit(hit) || focus;

  const extend = async () => {
    if (busy) return;
    setBusy(true);
    const ok = await extendLimit(hit, BANNER_EXTENSION_MINUTES, 'prompt');
    setBusy(false);
    if (ok) onClose(hit);
  };

  return inBody(
    <div className="hard-block-banner" role="status" data-testid="hard-block-banner">
      <p className="hard-block-banner__title">{`Closed ${hit.display_name}`}</p>
      <p className="hard-block-banner__text">
        {schedule
          ? scheduleLine(hit)
          : `You hit your ${hit.limit_minutes}-min daily limit (${formatSeconds(hit.seconds_used)} today).`}
      </p>
      <div className="hard-block-banner__actions">
        {!schedule && (
          <BusyButton className="btn btn-primary hard-block-banner__btn" busy={busy} onClick={() => void extend()}>
            Extend +15 min
          </BusyButton>
        )}
        {/* The session itself is what blocks; there is no page to adjust it on. */}
        {!focus && (
          <button
            type="button"
            className="btn btn-ghost hard-block-banner__btn"
            onClick={() => {
              onClose(hit);
              // A schedule is changed where it is kept.
              usePage.getState().setPage(schedule ? 'schedule' : 'apps');
            }}
          >
            {schedule ? 'Open Schedule to adjust' : 'Open Apps to adjust'}
          </button>
        )}
        <button type="button" className="btn btn-ghost hard-block-banner__btn" onClick={() => onClose(hit)}>
          Dismiss
        </button>
      </div>
    </div>,
  );
}

export function LimitPrompts() {
  const [softHit, setSoftHit] = useState<LimitHit | null>(null);
  // What the soft dialog shows, for the event handler, which runs between renders.
  const softShown = useRef<LimitHit | null>(null);
  // Put-off soft prompts by app id: until when, and for which limit in force.
  const softLater = useRef(new Map<number, { until: number; limitMinutes: number }>());
  const [hardWarning, setHardWarning] = useState<LimitHit | null>(null);
  const [hardFired, setHardFired] = useState<LimitHit | null>(null);

  useEffect(() => {
    // Asked once, before the first prompt needs it; a refusal only skips notifications.
    ensureNotificationPermission().catch(() => {});
  }, []);

  // The banner's timers, cleared when the prompts unmount.
  const bannerTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const timers = bannerTimers.current;
    return () => {
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);

  useAppEvent(onSoftBlockFired, (hit) => {
    // The monitor reports on every poll while the app is in front and over its limit.
    // Only a prompt that opens brings the window forward and notifies: not the dialog
    // already asking about this program, nor one put off a moment ago.
    const shown = softShown.current;
    if (shown && shown.bundle_id === hit.bundle_id) return;
    const later = softLater.current.get(hit.app_id);
    // A changed limit (an extension, a new limit) is a new crossing: ask at once.
    if (later && later.limitMinutes === hit.limit_minutes && Date.now() < later.until) return;
    softLater.current.delete(hit.app_id);
    softShown.current = hit;
    setSoftHit(hit);
    focusMainWindow();
    void notifySoftBlock(hit.display_name, hit.limit_minutes, Math.round(hit.seconds_used / 60));
  });

  useAppEvent(onHardBlockWarning, (hit) => {
    setHardWarning(hit);
    focusMainWindow();
    void notifyHardBlockWarning(hit.display_name, HARD_BLOCK_COUNTDOWN_SECONDS, reasonOf(hit));
  });

  useAppEvent(onHardBlockFired, (hit) => {
    setHardFired(hit);
    // Clears whichever banner is shown by then, a newer one included.
    const timers = bannerTimers.current;
    const timer = setTimeout(() => {
      timers.delete(timer);
      setHardFired(null);
    }, HARD_BLOCK_BANNER_MS);
    timers.add(timer);
    void notifyHardBlock(hit.display_name, hit.limit_minutes, Math.round(hit.seconds_used / 60), reasonOf(hit));
  });

  const closeSoft = useCallback((hit: LimitHit, later?: 'later') => {
    if (later) {
      softLater.current.set(hit.app_id, { until: Date.now() + SOFT_PROMPT_SNOOZE_MS, limitMinutes: hit.limit_minutes });
    }
    if (softShown.current !== hit) return;
    softShown.current = null;
    setSoftHit(null);
  }, []);
  const closeWarning = useCallback((hit: LimitHit) => setHardWarning((c) => (c === hit ? null : c)), []);
  const closeBanner = useCallback((hit: LimitHit) => setHardFired((c) => (c === hit ? null : c)), []);

  return (
    <>
      <SoftBlockDialog hit={softHit} onClose={closeSoft} />
      <HardBlockWarningDialog hit={hardWarning} onClose={closeWarning} />
      <HardBlockBanner hit={hardFired} onClose={closeBanner} />
    </>
  );
}
