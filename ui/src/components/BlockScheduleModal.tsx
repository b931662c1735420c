// The dialog that sets, changes or removes a program's daily limit, opened from the Apps
// and Today pages. It only collects the values; the page that opens it saves and removes
// through its callbacks.

import { useId, useState } from 'react';
import { Clock, LoaderCircle, Trash2 } from 'lucide-react';

import { Modal } from './Modal';
import { EVERY_DAY, type BlockMode, type BlockScheduleValues } from '../lib/appLimits';
import { formatDaysOfWeek, formatLimitMinutes, WEEK_DAYS } from '../lib/limitText';

import './BlockScheduleModal.css';

export interface BlockScheduleInitial {
  minutes?: number | null;
  daysOfWeek?: number | null;
  warningMinutes?: number | null;
  blockMode?: BlockMode | null;
}

export interface BlockScheduleModalProps {
  open: boolean;
  onClose: () => void;
  onSave: (values: BlockScheduleValues) => Promise<void>;
  onRemove?: () => Promise<void>;
  initial?: BlockScheduleInitial;
  appName: string;
  isEdit: boolean;
}

export const LIMIT_PRESETS: readonly { minutes: number; label: string }[] = [
  { minutes: 15, label: '15m' },
  { minutes: 30, label: '30m' },
  { minutes: 60, label: '1h' },
  { minutes: 120, label: '2h' },
  { minutes: 240, label: '4h' },
];

const MAX_MINUTES = 1440;

function seedValues(initial: BlockScheduleInitial | undefined): BlockScheduleValues {
  return {
    minutes: initial?.minutes ?? 60,
    daysOfWeek: initial?.daysOfWeek ?? EVERY_DAY,
    warningMinutes: initial?.warningMinutes ?? 5,
    blockMode: initial?.blockMode ?? 'soft',
  };
}

/** The minutes a typed text stands for; undefined leaves the value as it is. */
function parseMinutes(text: string): number | undefined {
  if (text.trim() === '') return 0;
  const n = Number(text);
  if (!Number.isFinite(n)) return undefined;
  return Math.min(MAX_MINUTES, Math.max(1, Math.round(n)));
}

function summaryText(appName: string, values: BlockScheduleValues, valid: boolean): string {
  if (!valid) return 'Choose a time limit and at least one day to see what this block will do.';
  const amount = formatLimitMinutes(values.minutes);
  const days = formatDaysOfWeek(values.daysOfWeek);
  if (values.blockMode === 'hard') {
    return `${appName} closes once you pass ${amount} on ${days}. The counter resets at midnight. Quorvel warns you 10 seconds before it closes, and you can extend the limit or keep the app open at that point.`;
  }
  return `${appName} is capped at ${amount} on ${days}. The counter resets at midnight. Quorvel asks you to take a break when you pass the limit — it never closes anything on its own.`;
}

export function BlockScheduleModal({ open, onClose, onSave, onRemove, initial, appName, isEdit }: BlockScheduleModalProps) {
  const ids = useId();
  const [values, setValues] = useState<BlockScheduleValues>(() => seedValues(initial));
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState(false);

  // Filled again on every opening and whenever the first values change while open; done
  // during render so a reopened dialog never shows the previous edit for a frame.
  const seed = open
    ? [initial?.minutes, initial?.daysOfWeek, initial?.warningMinutes, initial?.blockMode].join('|')
    : null;
  const [seenSeed, setSeenSeed] = useState<string | null>(null);
  if (seed !== seenSeed) {
    const opening = seenSeed === null;
    setSeenSeed(seed);
    if (seed !== null) {
      setValues(seedValues(initial));
      if (opening) {
        setSaving(false);
        setRemoving(false);
      }
    }
  }

  const { minutes, daysOfWeek, blockMode } = values;
  const valid = minutes >= 1 && daysOfWeek !== 0;
  const set = (patch: Partial<BlockScheduleValues>) => setValues((v) => ({ ...v, ...patch }));

  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    try {
      await onSave(values);
      onClose();
    } catch {
      // The page has shown its error; the user's values stay for another try.
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!onRemove || removing) return;
    setRemoving(true);
    try {
      await onRemove();
      onClose();
    } catch {
      // As with saving: the page reported it, the dialog stays.
    } finally {
      setRemoving(false);
    }
  };

  const removeButton =
    isEdit && onRemove ? (
      <button
        type="button"
        className="btn btn-ghost block-schedule-modal__remove"
        disabled={removing}
        aria-busy={removing || undefined}
        onClick={() => void remove()}
      >
        <Trash2 size={14} aria-hidden="true" />
        {removing ? 'Removing…' : 'Remove limit'}
      </button>
    ) : undefined;

  const modeName = `${ids}-mode`;

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={600}
      icon={Clock}
      title={isEdit ? `Edit limit · ${appName}` : `Set a limit on ${appName}`}
      subtitle="Quorvel will let you know when you reach it. You can always push the limit back."
      footerLeft={removeButton}
      primary={{
        label: isEdit ? 'Save limit' : 'Set limit',
        busyLabel: 'Saving…',
        busy: saving,
        disabled: !valid,
        icon: saving ? LoaderCircle : undefined,
        onClick: () => void save(),
      }}
    >
      <section className="modal-section" aria-labelledby={`${ids}-amount`}>
        <h3 id={`${ids}-amount`} className="modal-label block-schedule-modal__label">
          How much each day
        </h3>
        <div className="block-schedule-modal__amount">
          <input
            type="number"
            className="input-base block-schedule-modal__minutes nums-tabular"
            min={1}
            max={MAX_MINUTES}
            step={1}
            placeholder="60"
            aria-label="Daily limit in minutes"
            value={minutes === 0 ? '' : String(minutes)}
            onChange={(e) => {
              const next = parseMinutes(e.target.value);
              if (next !== undefined) set({ minutes: next });
            }}
            data-autofocus
          />
          <span className="block-schedule-modal__unit">minutes</span>
          <span className="block-schedule-modal__equals nums-tabular">= {formatLimitMinutes(minutes)}</span>
        </div>
        <div className="block-schedule-modal__chips" role="group" aria-label="Presets">
          {LIMIT_PRESETS.map((p) => (
            <button
              key={p.minutes}
              type="button"
              className="chip-select"
              aria-pressed={minutes === p.minutes}
              onClick={() => set({ minutes: p.minutes })}
            >
              {p.label}
            </button>
          ))}
        </div>
      </section>

      <section className="modal-section" aria-labelledby={`${ids}-days`}>
        <h3 id={`${ids}-days`} className="modal-label block-schedule-modal__label">
          On which days
        </h3>
        <div className="block-schedule-modal__chips" role="group" aria-labelledby={`${ids}-days`}>
          {WEEK_DAYS.map((d, bit) => (
            <button
              key={d.chip}
              type="button"
              className="chip-select block-schedule-modal__day"
              aria-label={d.short}
              aria-pressed={(daysOfWeek & (1 << bit)) !== 0}
              onClick={() => setValues((v) => ({ ...v, daysOfWeek: v.daysOfWeek ^ (1 << bit) }))}
            >
              {d.chip}
            </button>
          ))}
        </div>
        {daysOfWeek === 0 && (
          <p className="modal-hint block-schedule-modal__warning" role="alert">
            Pick at least one day, or the limit would never apply.
          </p>
        )}
      </section>

      <section className="modal-section" aria-labelledby={`${ids}-mode-label`}>
        <h3 id={`${ids}-mode-label`} className="modal-label block-schedule-modal__label">
          When the limit is reached
        </h3>
        <div className="block-schedule-modal__choices" role="radiogroup" aria-labelledby={`${ids}-mode-label`}>
          <label className={`choice block-schedule-modal__choice${blockMode === 'soft' ? ' on' : ''}`}>
            <input
              type="radio"
              className="sr-only"
              name={modeName}
              value="soft"
              checked={blockMode === 'soft'}
              onChange={() => set({ blockMode: 'soft' })}
            />
            <span className="block-schedule-modal__choice-title">Nudge me first</span>
            <span className="modal-hint">A quiet ask lets you take a break. Nothing closes on its own.</span>
          </label>
          <label className={`choice block-schedule-modal__choice${blockMode === 'hard' ? ' on' : ''}`}>
            <input
              type="radio"
              className="sr-only"
              name={modeName}
              value="hard"
              checked={blockMode === 'hard'}
              onChange={() => set({ blockMode: 'hard' })}
            />
            <span className="block-schedule-modal__choice-title">Close it right away</span>
            <span className="modal-hint">
              {`${appName} closes when you go over. There is always an "extend the limit" button at that point.`}
            </span>
          </label>
        </div>
      </section>

      <section className="modal-section">
        <p className="note block-schedule-modal__summary" aria-live="polite">
          {summaryText(appName, values, valid)}
        </p>
      </section>
    </Modal>
  );
}
