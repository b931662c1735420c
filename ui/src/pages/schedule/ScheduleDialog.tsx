// The schedule form: a name, the days, the hours and the apps it closes. Without a schedule it
// makes a new one; given one it edits it, starting from the record, and apps that are no
// longer tracked stay listed (and selected) until they are unticked. The apps to pick are the
// tracked ones and the installed ones; an installed one picked is tracked when the schedule is
// saved, and the schedule names its id. Each opening starts the fields over and reads the
// apps afresh.

import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { CalendarDays, CircleAlert, Clock, Pencil, Plus, X } from 'lucide-react';

import { listApps, scanInstalledApps, type App, type InstalledApp, type Schedule } from '../../api';
import { Modal } from '../../components/Modal';
import { ProgramPicker, type ProgramPickerTexts } from '../../components/ProgramPicker';
import {
  programChoices,
  togglePick,
  trackPrograms,
  TrackProgramError,
  type NewProgram,
  type ProgramChoice,
} from '../../components/programChoices';
import { listOr } from '../../lib/lists';
import { errorText } from './actions';
import {
  DAY_BITS,
  DAY_CHIPS,
  DAY_LETTERS,
  DAY_SHORT,
  formatTime,
  hasDay,
  isFormValid,
  parseAppIds,
  toggleDay,
  toggleId,
  WEEKDAYS,
  type ScheduleForm,
} from './rows';

import './ScheduleDialogs.css';

type DialogForm = ScheduleForm & { newPrograms: readonly NewProgram[] };

const NEW_FORM: DialogForm = { name: '', daysOfWeek: WEEKDAYS, from: '09:00', to: '17:00', appIds: [], newPrograms: [] };

const PICKER_TEXTS: ProgramPickerTexts = {
  loading: 'Loading installed apps…',
  none: 'Track some apps first on the Apps page, then come back.',
  noMatch: 'No apps match.',
};

export interface ScheduleDialogProps {
  open: boolean;
  /** The schedule to edit; null for a new one. */
  schedule: Schedule | null;
  /** The tracked apps as the page last read them; an edit shows them until the dialog's own read answers. */
  apps: readonly App[];
  onClose(): void;
  /**
   * Stores the form (a new schedule, or the edit of `schedule`) and reads the list again;
   * rejects with the backend's error.
   */
  onSave(form: ScheduleForm, schedule: Schedule | null): Promise<void>;
}

function formOf(schedule: Schedule | null): DialogForm {
  if (!schedule) return NEW_FORM;
  return {
    name: schedule.name,
    daysOfWeek: schedule.days_of_week,
    from: formatTime(schedule.start_minutes),
    to: formatTime(schedule.end_minutes),
    appIds: parseAppIds(schedule.app_ids_json),
    newPrograms: [],
  };
}

export function ScheduleDialog({ open, schedule, apps: pageApps, onClose, onSave }: ScheduleDialogProps) {
  const ids = useId();
  const [form, setForm] = useState<DialogForm>(() => formOf(schedule));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The dialog's own read of the tracked apps: the page keeps its list from its last visit,
  // so an app tracked since then would be missing.
  const [fresh, setFresh] = useState<readonly App[] | null>(null);
  // The installed programs, read with them; a failed read only leaves them out.
  const [installed, setInstalled] = useState<readonly InstalledApp[] | null>(null);
  // Apps this dialog tracked on a save that failed later: picked by their ids from then on.
  const [trackedHere, setTrackedHere] = useState<readonly App[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  // Bumped whenever the dialog opens or closes, so a late answer touches nothing.
  const session = useRef(0);

  // Each opening starts from its record (none for a new schedule). Closing keeps the last
  // one, so the dialog does not change while it fades away.
  const [opened, setOpened] = useState<{ open: boolean; schedule: Schedule | null }>({ open, schedule });
  const [current, setCurrent] = useState<Schedule | null>(schedule);
  if (open !== opened.open || (open && schedule !== opened.schedule)) {
    setOpened({ open, schedule });
    if (open) {
      setCurrent(schedule);
      setForm(formOf(schedule));
      setFresh(null);
      setInstalled(null);
      setTrackedHere([]);
      setPickerOpen(false);
      setBusy(false);
      setError(null);
    }
  }
  const editing = current !== null;

  useEffect(() => {
    const mine = ++session.current;
    if (!open) return;
    // An edit has the page's list to fall back on; a new schedule says what went wrong.
    const edits = schedule !== null;
    scanInstalledApps().then(
      (list) => {
        if (mine === session.current) setInstalled(listOr(list));
      },
      () => {
        if (mine === session.current) setInstalled([]);
      },
    );
    listApps().then(
      (list) => {
        if (mine !== session.current) return;
        if (Array.isArray(list)) setFresh(list);
        else if (!edits) setFresh([]);
      },
      (e: unknown) => {
        if (mine !== session.current || edits) return;
        setFresh([]);
        setError(errorText(e));
      },
    );
  }, [open, schedule]);

  // Null while a new schedule's reads are under way; an edit shows what it has meanwhile.
  const apps = fresh ?? (editing ? pageApps : null);
  const known = editing ? (installed ?? []) : installed;
  const choices = useMemo(() => {
    if (apps === null || known === null) return null;
    const more = trackedHere.filter((app) => !apps.some((a) => a.id === app.id));
    return programChoices(known, [...apps, ...more]);
  }, [apps, known, trackedHere]);

  const valid = isFormValid(form);
  const update = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));
  const toggleApp = (id: number) => setForm((f) => ({ ...f, appIds: toggleId(f.appIds, id) }));
  const toggleChoice = (choice: ProgramChoice) => setForm((f) => togglePick(f, choice));
  const dropProgram = (key: string) =>
    setForm((f) => ({ ...f, newPrograms: f.newPrograms.filter((p) => p.key !== key) }));

  const close = () => {
    if (!busy) onClose();
  };

  const save = async () => {
    if (!valid || busy) return;
    const mine = session.current;
    setBusy(true);
    setError(null);
    try {
      // Picked programs not tracked yet are tracked first, for their ids; each moves to the
      // ids at once, so a retry after a failure tracks none twice.
      const added = await trackPrograms(form.newPrograms, (program, app) => {
        if (mine !== session.current) return;
        if (app) setTrackedHere((list) => [...list, app]);
        setForm((f) => ({
          ...f,
          appIds: app ? [...f.appIds, app.id] : f.appIds,
          newPrograms: f.newPrograms.filter((p) => p.key !== program.key),
        }));
      });
      await onSave({ ...form, appIds: [...form.appIds, ...added], newPrograms: [] }, current);
    } catch (e) {
      if (mine !== session.current) return;
      setError(e instanceof TrackProgramError ? `${e.message}: ${errorText(e.reason)}` : errorText(e));
    } finally {
      if (mine === session.current) setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      width={editing ? 520 : 560}
      icon={editing ? Pencil : CalendarDays}
      testid={editing ? 'edit-schedule-dialog' : 'new-schedule-dialog'}
      title={current ? `Edit “${current.name}”` : 'New schedule'}
      subtitle="Pick apps, pick hours, pick days. You'll always be able to override a single session."
      primary={{
        label: editing ? 'Save changes' : 'Create schedule',
        busyLabel: editing ? 'Saving…' : 'Creating…',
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
          placeholder={editing ? undefined : 'e.g. Deep work'}
          data-autofocus
          value={form.name}
          onChange={(e) => update({ name: e.target.value })}
        />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-days`}>
        <h3 id={`${ids}-days`} className="modal-label schedule-dialog__heading">
          {editing ? (
            'Days'
          ) : (
            <>
              <CalendarDays size={14} aria-hidden="true" />
              On which days
            </>
          )}
        </h3>
        <DayPicker
          labelledBy={`${ids}-days`}
          mask={form.daysOfWeek}
          letters={editing}
          onToggle={(bit) => update({ daysOfWeek: toggleDay(form.daysOfWeek, bit) })}
        />
      </section>

      <section className="schedule-dialog__section schedule-dialog__times">
        <TimeField
          id={`${ids}-from`}
          label="From"
          icon={!editing}
          value={form.from}
          onChange={(from) => update({ from })}
        />
        <TimeField id={`${ids}-to`} label="To" icon={!editing} value={form.to} onChange={(to) => update({ to })} />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-apps`}>
        <h3 id={`${ids}-apps`} className="modal-label schedule-dialog__heading">
          Apps
        </h3>
        {choices === null ? (
          <p className="modal-hint schedule-dialog__quiet">{PICKER_TEXTS.loading}</p>
        ) : current ? (
          <AppChecklist
            choices={choices}
            record={current}
            form={form}
            onToggle={toggleChoice}
            onToggleId={toggleApp}
          />
        ) : (
          <AppPicker
            choices={choices}
            form={form}
            onToggle={toggleChoice}
            onToggleId={toggleApp}
            onDrop={dropProgram}
            open={pickerOpen}
            onOpenChange={setPickerOpen}
          />
        )}
      </section>

      {editing && !valid && (
        <p className="modal-hint schedule-dialog__invalid">
          A schedule needs a name, at least one day, and at least one app.
        </p>
      )}
      {error !== null && <ErrorBox text={error} />}
    </Modal>
  );
}

/** Day chips ("mon" … "sun") for a new schedule, single letters for an edit. */
function DayPicker({
  labelledBy,
  mask,
  letters,
  onToggle,
}: {
  labelledBy: string;
  mask: number;
  letters: boolean;
  onToggle(bit: number): void;
}) {
  return (
    <div
      className={letters ? 'schedule-dialog__letters' : 'schedule-dialog__chips'}
      role="group"
      aria-labelledby={labelledBy}
    >
      {DAY_BITS.map((bit) => {
        const on = hasDay(mask, bit);
        return letters ? (
          <button
            key={bit}
            type="button"
            className={on ? 'schedule-dialog__letter schedule-dialog__letter--on' : 'schedule-dialog__letter'}
            aria-label={DAY_SHORT[bit]}
            aria-pressed={on}
            onClick={() => onToggle(bit)}
          >
            {DAY_LETTERS[bit]}
          </button>
        ) : (
          <button
            key={bit}
            type="button"
            className="chip-select schedule-dialog__chip"
            aria-pressed={on}
            onClick={() => onToggle(bit)}
          >
            {DAY_CHIPS[bit]}
          </button>
        );
      })}
    </div>
  );
}

/** A new schedule's apps: the chosen ones as pills, and a searchable list to pick from. */
function AppPicker({
  choices,
  form,
  onToggle,
  onToggleId,
  onDrop,
  open,
  onOpenChange,
}: {
  choices: readonly ProgramChoice[];
  form: DialogForm;
  onToggle(choice: ProgramChoice): void;
  onToggleId(id: number): void;
  onDrop(key: string): void;
  open: boolean;
  onOpenChange(open: boolean): void;
}) {
  if (choices.length === 0) {
    return <p className="modal-hint schedule-dialog__quiet">{PICKER_TEXTS.none}</p>;
  }
  const nameOf = (id: number) => choices.find((c) => c.appId === id)?.name ?? `App #${id}`;
  const pills = [
    ...form.appIds.map((id) => ({ key: `app-${id}`, name: nameOf(id), remove: () => onToggleId(id) })),
    ...form.newPrograms.map((p) => ({ key: `new-${p.key}`, name: p.name, remove: () => onDrop(p.key) })),
  ];
  return (
    <>
      {pills.length > 0 && (
        <ul className="schedule-dialog__pills">
          {pills.map((pill) => (
            <li key={pill.key} className="pill pill-accent schedule-dialog__pill">
              {pill.name}
              <button
                type="button"
                className="schedule-dialog__pill-remove focus-ring"
                aria-label={`Remove ${pill.name}`}
                onClick={pill.remove}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {open ? (
        <div className="schedule-dialog__picker">
          <ProgramPicker
            choices={choices}
            picks={form}
            onToggle={onToggle}
            look="buttons"
            noun="app"
            searchLabel="Search apps"
            listLabel="Apps"
            texts={PICKER_TEXTS}
          />
          <div className="schedule-dialog__picker-foot">
            <span className="modal-hint">{pills.length} selected</span>
            <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
              Done
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="schedule-dialog__add focus-ring" onClick={() => onOpenChange(true)}>
          <Plus size={14} aria-hidden="true" />
          Add apps
        </button>
      )}
    </>
  );
}

/**
 * An edited schedule's apps: the searchable list of every app with a box, then the record's
 * ids that no tracked app has any more.
 */
function AppChecklist({
  choices,
  record,
  form,
  onToggle,
  onToggleId,
}: {
  choices: readonly ProgramChoice[];
  record: Schedule;
  form: DialogForm;
  onToggle(choice: ProgramChoice): void;
  onToggleId(id: number): void;
}) {
  const missing = useMemo(
    () => parseAppIds(record.app_ids_json).filter((id) => !choices.some((c) => c.appId === id)),
    [record, choices],
  );
  if (choices.length === 0 && missing.length === 0) {
    return <p className="modal-hint schedule-dialog__quiet">No apps are tracked yet. Add some on the Apps page first.</p>;
  }
  return (
    <>
      {choices.length > 0 && (
        <ProgramPicker
          choices={choices}
          picks={form}
          onToggle={onToggle}
          look="checks"
          noun="app"
          searchLabel="Search apps"
          listLabel="Apps"
          texts={PICKER_TEXTS}
        />
      )}
      {missing.length > 0 && (
        <ul className="schedule-dialog__check-list" aria-label="Apps no longer tracked">
          {missing.map((id) => (
            <AppCheck
              key={id}
              label={`App #${id} — no longer installed`}
              checked={form.appIds.includes(id)}
              onToggle={() => onToggleId(id)}
              gone
            />
          ))}
        </ul>
      )}
    </>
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

function TimeField({
  id,
  label,
  value,
  onChange,
  icon,
}: {
  id: string;
  label: string;
  value: string;
  onChange(value: string): void;
  icon: boolean;
}) {
  return (
    <div className="schedule-dialog__time">
      <label className="modal-label schedule-dialog__heading" htmlFor={id}>
        {icon && <Clock size={14} aria-hidden="true" />}
        {label}
      </label>
      <input
        id={id}
        className="input-base nums-tabular"
        type="time"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

function ErrorBox({ text }: { text: string }) {
  return (
    <div className="form-error" role="alert">
      <CircleAlert size={14} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}
