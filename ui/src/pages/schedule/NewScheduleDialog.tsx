// "New schedule": a name, the days, the hours and the apps it closes. The tracked apps are
// read afresh each time the dialog opens; every field starts over when it closes.

import { useEffect, useId, useRef, useState } from 'react';
import { CalendarDays, Check, CircleAlert, Clock, Plus, Search, X } from 'lucide-react';

import { listApps, type App } from '../../api';
import { Modal } from '../../components/Modal';
import { errorText } from './actions';
import { DAY_BITS, DAY_CHIPS, hasDay, isFormValid, matchingApps, toggleDay, toggleId, WEEKDAYS, type ScheduleForm } from './rows';

import './ScheduleDialogs.css';

export const NEW_FORM: ScheduleForm = { name: '', daysOfWeek: WEEKDAYS, from: '09:00', to: '17:00', appIds: [] };

export interface NewScheduleDialogProps {
  open: boolean;
  onClose(): void;
  /** Stores the schedule and reads the list again; rejects with the backend's error. */
  onCreate(form: ScheduleForm): Promise<void>;
}

export function NewScheduleDialog({ open, onClose, onCreate }: NewScheduleDialogProps) {
  const ids = useId();
  const [form, setForm] = useState<ScheduleForm>(NEW_FORM);
  const [apps, setApps] = useState<App[]>([]);
  const [appsLoading, setAppsLoading] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Bumped on every opening and closing, so an answer meant for an earlier opening is dropped.
  const session = useRef(0);

  useEffect(() => {
    const mine = ++session.current;
    setForm(NEW_FORM);
    setPickerOpen(false);
    setSearch('');
    setBusy(false);
    setError(null);
    if (!open) return;
    setAppsLoading(true);
    listApps().then(
      (list) => {
        if (mine !== session.current) return;
        setApps(Array.isArray(list) ? list : []);
        setAppsLoading(false);
      },
      (e: unknown) => {
        if (mine !== session.current) return;
        setApps([]);
        setError(errorText(e));
        setAppsLoading(false);
      },
    );
  }, [open]);

  const valid = isFormValid(form);
  const update = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));
  const toggleApp = (id: number) => setForm((f) => ({ ...f, appIds: toggleId(f.appIds, id) }));
  const nameOf = (id: number) => apps.find((a) => a.id === id)?.display_name ?? `App #${id}`;

  const create = async () => {
    if (!valid || busy) return;
    const mine = session.current;
    setBusy(true);
    setError(null);
    try {
      await onCreate(form);
    } catch (e) {
      if (mine === session.current) setError(errorText(e));
    } finally {
      if (mine === session.current) setBusy(false);
    }
  };

  const shown = matchingApps(apps, search);

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={560}
      icon={CalendarDays}
      testid="new-schedule-dialog"
      title="New schedule"
      subtitle="Pick apps, pick hours, pick days. You'll always be able to override a single session."
      primary={{
        label: 'Create schedule',
        busyLabel: 'Creating…',
        busy,
        disabled: !valid,
        onClick: () => void create(),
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
          placeholder="e.g. Deep work"
          data-autofocus
          value={form.name}
          onChange={(e) => update({ name: e.target.value })}
        />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-days`}>
        <h3 id={`${ids}-days`} className="modal-label schedule-dialog__heading">
          <CalendarDays size={14} aria-hidden="true" />
          On which days
        </h3>
        <div className="schedule-dialog__chips" role="group" aria-labelledby={`${ids}-days`}>
          {DAY_BITS.map((bit) => (
            <button
              key={bit}
              type="button"
              className="chip-select schedule-dialog__chip"
              aria-pressed={hasDay(form.daysOfWeek, bit)}
              onClick={() => update({ daysOfWeek: toggleDay(form.daysOfWeek, bit) })}
            >
              {DAY_CHIPS[bit]}
            </button>
          ))}
        </div>
      </section>

      <section className="schedule-dialog__section schedule-dialog__times">
        <TimeField id={`${ids}-from`} label="From" value={form.from} onChange={(from) => update({ from })} />
        <TimeField id={`${ids}-to`} label="To" value={form.to} onChange={(to) => update({ to })} />
      </section>

      <section className="schedule-dialog__section" aria-labelledby={`${ids}-apps`}>
        <h3 id={`${ids}-apps`} className="modal-label schedule-dialog__heading">
          Apps
        </h3>
        {appsLoading ? (
          <p className="modal-hint schedule-dialog__quiet">Loading installed apps…</p>
        ) : apps.length === 0 ? (
          <p className="modal-hint schedule-dialog__quiet">Track some apps first on the Apps page, then come back.</p>
        ) : (
          <>
            {form.appIds.length > 0 && (
              <ul className="schedule-dialog__pills">
                {form.appIds.map((id) => (
                  <li key={id} className="pill pill-accent schedule-dialog__pill">
                    {nameOf(id)}
                    <button
                      type="button"
                      className="schedule-dialog__pill-remove focus-ring"
                      aria-label={`Remove ${nameOf(id)}`}
                      onClick={() => toggleApp(id)}
                    >
                      <X size={12} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {pickerOpen ? (
              <div className="schedule-dialog__picker">
                <label className="field schedule-dialog__search">
                  <Search size={14} aria-hidden="true" />
                  <input
                    type="search"
                    aria-label="Search apps"
                    placeholder={`Search ${apps.length} installed apps…`}
                    value={search}
                    onChange={(e) => setSearch(e.target.value)}
                  />
                </label>
                {shown.length === 0 ? (
                  <p className="modal-hint schedule-dialog__quiet">No apps match.</p>
                ) : (
                  <ul className="schedule-dialog__pick-list" aria-label="Tracked apps">
                    {shown.map((app) => {
                      const on = form.appIds.includes(app.id);
                      return (
                        <li key={app.id}>
                          <button
                            type="button"
                            className={on ? 'schedule-dialog__pick schedule-dialog__pick--on' : 'schedule-dialog__pick'}
                            aria-pressed={on}
                            onClick={() => toggleApp(app.id)}
                          >
                            <span className="schedule-dialog__pick-name">{app.display_name}</span>
                            {on && <Check size={14} aria-hidden="true" />}
                          </button>
                        </li>
                      );
                    })}
                  </ul>
                )}
                <div className="schedule-dialog__picker-foot">
                  <span className="modal-hint">{form.appIds.length} selected</span>
                  <button
                    type="button"
                    className="btn btn-ghost"
                    onClick={() => {
                      setPickerOpen(false);
                      setSearch('');
                    }}
                  >
                    Done
                  </button>
                </div>
              </div>
            ) : (
              <button type="button" className="schedule-dialog__add focus-ring" onClick={() => setPickerOpen(true)}>
                <Plus size={14} aria-hidden="true" />
                Add apps
              </button>
            )}
          </>
        )}
      </section>

      {error !== null && <ErrorBox text={error} />}
    </Modal>
  );
}

export function TimeField({
  id,
  label,
  value,
  onChange,
  icon = true,
}: {
  id: string;
  label: string;
  value: string;
  onChange(value: string): void;
  icon?: boolean;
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

export function ErrorBox({ text }: { text: string }) {
  return (
    <div className="form-error" role="alert">
      <CircleAlert size={14} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}
