// Schedule: weekly rules naming apps, days and hours. The page keeps them, draws them on a
// week grid and says which one is live (the backend's answer, the rule the monitor
// enforces) and which starts next. The shell
// keeps the page mounted; its clock waits while another page is shown.

import { useCallback, useId, useMemo, useState } from 'react';
import { Clock, ShieldCheck } from 'lucide-react';

import { withRecord, type Schedule } from '../api';
import { EmptyState } from '../components/EmptyState';
import { AddButton } from '../components/ListTools';
import { PageHead } from '../components/PageHead';
import { createSchedule, removeSchedule, replaceSchedule } from './schedule/actions';
import { DeleteScheduleDialog } from './schedule/DeleteScheduleDialog';
import { ScheduleDialog } from './schedule/ScheduleDialog';
import { eyebrowText, liveSchedules, statusLine, type ScheduleForm } from './schedule/rows';
import { ScheduleRow } from './schedule/ScheduleRow';
import { useScheduleData } from './schedule/useScheduleData';
import { WeekView } from './schedule/WeekView';

import './schedule/SchedulePage.css';

export function SchedulePage() {
  const { schedules, apps, loaded, now, liveIds: backendLive, change, setEnabled } = useScheduleData();
  // The schedule form while open: for a new schedule (null) or for the one edited.
  const [dialog, setDialog] = useState<{ schedule: Schedule | null } | null>(null);
  const [deleting, setDeleting] = useState<Schedule | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const listTitleId = useId();

  const liveIds = useMemo(
    () => new Set(liveSchedules(schedules, backendLive).map((s) => s.id)),
    [schedules, backendLive],
  );
  const anyLive = liveIds.size > 0;

  const save = useCallback(
    async (values: ScheduleForm, schedule: Schedule | null) => {
      const stored = schedule ? await replaceSchedule(schedule, values) : await createSchedule(values);
      if (stored) change((list) => withRecord(schedule ? list.filter((s) => s.id !== schedule.id) : list, stored));
      setDialog(null);
    },
    [change],
  );
  const edit = useCallback((schedule: Schedule) => setDialog({ schedule }), []);

  const confirmDelete = async (schedule: Schedule) => {
    setDeleteBusy(true);
    try {
      await removeSchedule(schedule.id);
      change((list) => list.filter((s) => s.id !== schedule.id));
      setDeleting(null);
    } catch (error) {
      console.error('[schedule] failed to delete:', error);
    } finally {
      setDeleteBusy(false);
    }
  };

  const toggle = useCallback((schedule: Schedule, enabled: boolean) => void setEnabled(schedule, enabled), [setEnabled]);

  const newButton = (label?: string) => (
    <AddButton label="New schedule" aria-label={label} onClick={() => setDialog({ schedule: null })} />
  );

  return (
    <div className="page-column schedule-page" data-testid="page-schedule">
      <PageHead
        eyebrow={eyebrowText(schedules.length, liveIds.size)}
        title={
          <>
            Block apps on a <em className="schedule-page__em">rhythm</em>.
          </>
        }
        subtitle={
          <>
            Pick apps, pick hours, pick days. <strong>You'll always be able to override a single session.</strong>
          </>
        }
        actions={newButton('Add a new schedule')}
      />

      {schedules.length > 0 && <WeekView schedules={schedules} now={now} />}

      <section className="card schedule-page__list-card" aria-labelledby={listTitleId}>
        <div className="schedule-page__list-head">
          <h2 id={listTitleId} className="schedule-page__card-title">
            Your schedules
          </h2>
          <span aria-live="polite">
            {anyLive && (
              <span className="pill pill-accent">
                <span className="pill-dot schedule-page__live-dot" aria-hidden="true" />
                Live now
              </span>
            )}
          </span>
          {!anyLive && (
            <span className="pill pill-quiet">
              <Clock size={12} aria-hidden="true" />
              Nothing live
            </span>
          )}
        </div>
        <p className="schedule-page__status" data-testid="schedule-status">
          {statusLine(schedules, liveIds, now)}
        </p>

        {!loaded ? (
          <div className="schedule-page__placeholder" aria-hidden="true" data-testid="schedule-placeholder" />
        ) : schedules.length === 0 ? (
          <EmptyState
            variant="calm"
            title="No schedules yet"
            detail="A schedule closes the apps you name during the hours you choose."
            action={newButton()}
          />
        ) : (
          <ul className="schedule-page__rows">
            {schedules.map((s) => (
              <ScheduleRow
                key={s.id}
                schedule={s}
                apps={apps}
                live={liveIds.has(s.id)}
                onToggle={toggle}
                onEdit={edit}
                onDelete={setDeleting}
              />
            ))}
          </ul>
        )}
      </section>

      <div className="note schedule-page__note">
        <ShieldCheck size={16} className="schedule-page__note-icon" aria-hidden="true" />
        <span>
          A schedule names the apps it closes, the hours it runs, and the days it runs on. You stay in control — every
          block has an override.
        </span>
      </div>

      <ScheduleDialog
        open={dialog !== null}
        schedule={dialog?.schedule ?? null}
        apps={apps}
        onClose={() => setDialog(null)}
        onSave={save}
      />
      <DeleteScheduleDialog
        schedule={deleting}
        busy={deleteBusy}
        onClose={() => setDeleting(null)}
        onConfirm={(s) => void confirmDelete(s)}
      />
    </div>
  );
}
