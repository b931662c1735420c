// Editing a schedule: the same fields as a new one, starting from the record. Apps that are
// no longer tracked stay listed (and selected) until they are unticked.

import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Pencil } from 'lucide-react';

import { listApps, type App, type Schedule } from '../../api';
import { Modal } from '../../components/Modal';
import { errorText } from './actions';
import { ErrorBox, TimeField } from './NewScheduleDialog';
import {
  DAY_BITS,
  DAY_LETTERS,
  DAY_SHORT,
  formatTime,
  hasDay,
  isFormValid,
  parseAppIds,
  toggleDay,
  toggleId,
  type ScheduleForm,
} from './rows';

import './ScheduleDialogs.css';

export interface EditScheduleDialogProps {
  /** The schedule being edited; null when the dialog is closed. */
  schedule: Schedule | null;
  /** The tracked apps as the page last read them; shown until the dialog's own read answers. */
  apps: readonly App[];
  onClose(): void;
  /** Stores the edit and reads the list again; rejects with the backend's error. */
  onSave(schedule: Schedule, form: ScheduleForm): Promise<void>;
}

function formOf(schedule: Schedule | null): ScheduleForm {
  if (!schedule) return { name: '', daysOfWeek: 0, from: '', to: '', appIds: [] };
  return {
    name: schedule.name,
    daysOfWeek: schedule.days_of_week,
    from: formatTime(schedule.start_minutes),
    to: formatTime(schedule.end_minutes),
    appIds: parseAppIds(schedule.app_ids_json),
  };
}

export function EditScheduleDialog({ schedule, apps: pageApps, onClose, onSave }: EditScheduleDialogProps) {
  const ids = useId();
  const [form, setForm] = useState<ScheduleForm>(() => formOf(schedule));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Bumped whenever the dialog opens or closes, so a late answer touches nothing.
  const session = useRef(0);
  // The page keeps its list from its last visit, so an app tracked since then would be
  // missing: each opening reads the tracked apps afresh.
  const [fresh, setFresh] = useState<readonly App[] | null>(null);
  useEffect(() => {
    const mine = ++session.current;
    if (!schedule) return;
    listApps().then(
      (list) => {
        if (mine === session.current && Array.isArray(list)) setFresh(list);
      },
      () => {
        // The page's list still serves.
      },
    );
  }, [schedule]);

  // Each opening starts from its record. Closing keeps the last one, so the dialog does
  // not blank out while it fades away.
  const [openedFor, setOpenedFor] = useState<Schedule | null>(schedule);
  const [current, setCurrent] = useState<Schedule | null>(schedule);
  if (schedule !== openedFor) {
    setOpenedFor(schedule);
    if (schedule !== null) {
      setFresh(null);
      setCurrent(schedule);
      setForm(formOf(schedule));
      setBusy(false);
      setError(null);
    }
  }

  const apps = fresh ?? pageApps;

  // The record's ids that no tracked app has: listed so they can be dropped.
  const missing = useMemo(
    () => parseAppIds(current?.app_ids_json).filter((id) => !apps.some((a) => a.id === id)),
    [current, apps],
  );

  const valid = isFormValid(form);
  const update = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));
  const toggleApp = (id: number) => setForm((f) => ({ ...f, appIds: toggleId(f.appIds, id) }));

  const close = () => {
    if (!busy) onClose();
  };

  const save = async () => {
    if (!schedule || !valid || busy) return;
    const mine = session.current;
    setBusy(true);
    setError(null);
    try {
      await onSave(schedule, form);
    } catch (e) {
      if (mine === session.current) setError(errorText(e));
    } finally {
      if (mine === session.current) setBusy(false);
    }
  };

  return (
    <Modal
      open={schedule !== null}
      onClose={close}
      width={520}
      icon={Pencil}
      testid="edit-schedule-dialog"
      title={`Edit “${current?.name ?? ''}”`}
      subtitle="Pick apps, pick hours, pick days. You'll always be able to override a single session."
      primary={{
        label: 'Save changes',
        busyLabel: 'Saving…',
        busy,
        disabled: !valid,
        onClick: () => void save(),
      }}
    >
      <section className="schedule-dialog__section">
        <label className="modal-label" htmlFor={`${ids}-name`}>
          Name
        </label>
        <input
          id={`${ids}-name`}
          className="input-base"
          type="text"
          autoComplete="off"
          data-autofocus
          value={form.name}
          onChange={(e) => update({ name: e.target.value })}
        />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-days`}>
        <h3 id={`${ids}-days`} className="modal-label schedule-dialog__heading">
          Days
        </h3>
        <div className="schedule-dialog__letters" role="group" aria-labelledby={`${ids}-days`}>
          {DAY_BITS.map((bit) => {
            const on = hasDay(form.daysOfWeek, bit);
            return (
              <button
                key={bit}
                type="button"
                className={on ? 'schedule-dialog__letter schedule-dialog__letter--on' : 'schedule-dialog__letter'}
                aria-label={DAY_SHORT[bit]}
                aria-pressed={on}
                onClick={() => update({ daysOfWeek: toggleDay(form.daysOfWeek, bit) })}
              >
                {DAY_LETTERS[bit]}
              </button>
            );
          })}
        </div>
      </section>

      <section className="schedule-dialog__section schedule-dialog__times">
        <TimeField id={`${ids}-from`} label="From" icon={false} value={form.from} onChange={(from) => update({ from })} />
        <TimeField id={`${ids}-to`} label="To" icon={false} value={form.to} onChange={(to) => update({ to })} />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-apps`}>
        <h3 id={`${ids}-apps`} className="modal-label schedule-dialog__heading">
          Apps
        </h3>
        {apps.length === 0 && missing.length === 0 ? (
          <p className="modal-hint schedule-dialog__quiet">No apps are tracked yet. Add some on the Apps page first.</p>
        ) : (
          <ul className="schedule-dialog__check-list">
            {apps.map((app) => (
              <AppCheck
                key={app.id}
                label={app.display_name}
                checked={form.appIds.includes(app.id)}
                onToggle={() => toggleApp(app.id)}
              />
            ))}
            {missing.map((id) => (
              <AppCheck
                key={`missing-${id}`}
                label={`App #${id} — no longer installed`}
                checked={form.appIds.includes(id)}
                onToggle={() => toggleApp(id)}
                gone
              />
            ))}
          </ul>
        )}
      </section>

      {!valid && (
        <p className="modal-hint schedule-dialog__invalid">
          A schedule needs a name, at least one day, and at least one app.
        </p>
      )}
      {error !== null && <ErrorBox text={error} />}
    </Modal>
  );
}

function AppCheck({
  label,
  checked,
  onToggle,
  gone = false,
}: {
  label: string;
  checked: boolean;
  onToggle(): void;
  gone?: boolean;
}) {
  return (
    <li>
      <label className={gone ? 'schedule-dialog__check schedule-dialog__check--gone' : 'schedule-dialog__check'}>
        <input type="checkbox" className="checkbox-base" checked={checked} onChange={onToggle} />
        <span>{label}</span>
      </label>
    </li>
  );
}
