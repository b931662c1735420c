// Apps: every installed program and everything used today, with today's time, and the
// place where daily limits and categories are set, one program at a time or for a selection.

import { useCallback, useMemo, useState } from 'react';

import type { Category } from '../api';
import { AddButton, ListTools, useListView } from '../components/ListTools';
import { PageHead } from '../components/PageHead';
import { useUsageTick } from '../hooks/useUsageTick';
import { DEFAULT_WARNING_MINUTES, EVERY_DAY, limitDays, type BlockScheduleValues } from '../lib/appLimits';
import {
  changeCategory,
  removeRowLimit,
  removeSelectionLimit,
  saveRowLimit,
  saveSelectionLimit,
} from './apps/actions';
import { AddAppDialog } from './apps/AddAppDialog';
import { AppsTable } from './apps/AppsTable';
import { BlockScheduleModal } from '../components/BlockScheduleModal';
import { plural } from '../lib/format';
import {
  APP_FILTERS,
  appCounts,
  buildRows,
  DEFAULT_LIMIT_MINUTES,
  selectableRows,
  selectedRows,
  visibleRows,
  type AppFilter,
  type AppRow,
} from './apps/rows';
import { SelectionBar } from './apps/SelectionBar';
import { useAppsData } from './apps/useAppsData';

import './apps/AppsPage.css';

const BULK_INITIAL = {
  minutes: DEFAULT_LIMIT_MINUTES,
  daysOfWeek: EVERY_DAY,
  warningMinutes: DEFAULT_WARNING_MINUTES,
  blockMode: 'soft',
} as const;

export function AppsPage() {
  const tick = useUsageTick();
  const { installed, tracked, topApps, loading, loadError, showApp } = useAppsData(tick.lastEventAt);

  const [limitTarget, setLimitTarget] = useState<AppRow | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [bulkOpen, setBulkOpen] = useState(false);
  const [removing, setRemoving] = useState(false);

  const rows = useMemo(() => buildRows(installed, tracked, topApps), [installed, tracked, topApps]);
  const counts = useMemo(() => appCounts(rows, installed), [rows, installed]);
  const chipCount: Record<AppFilter, number> = { all: counts.rows, limit: counts.limited };
  const view = useListView<AppRow, AppFilter>(rows, visibleRows, 'all');
  const shown = view.shown;
  const picked = useMemo(() => selectedRows(shown, selected), [shown, selected]);
  const selectable = useMemo(() => selectableRows(shown), [shown]);

  // The row as the page has it now: a save that failed half-way may have tracked it.
  const target = limitTarget ? (rows.find((r) => r.key === limitTarget.key) ?? limitTarget) : null;
  const targetApp = target?.trackedRow ?? null;

  const toggle = useCallback((key: string) => {
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }, []);
  const clearSelection = useCallback(() => setSelected(new Set()), []);
  const onCategory = useCallback(
    (row: AppRow, category: Category) => void changeCategory(row, category, showApp),
    [showApp],
  );

  const closeLimit = () => {
    setLimitTarget(null);
    setBulkOpen(false);
  };

  const save = (values: BlockScheduleValues) => {
    if (bulkOpen) return saveSelectionLimit(picked, values, showApp, clearSelection);
    return target ? saveRowLimit(target, values, showApp) : Promise.resolve();
  };

  const removeSelected = async () => {
    setRemoving(true);
    try {
      await removeSelectionLimit(picked, showApp, clearSelection);
    } finally {
      setRemoving(false);
    }
  };

  return (
    <div className="apps-page" data-testid="page-apps">
      <PageHead
        eyebrow={`${counts.rows} apps · ${counts.limited} with a limit`}
        title="Apps you use"
        subtitle="Set a daily limit on any app. Quorvel nudges you first — you can always override."
        actions={<AddButton label="Add app" onClick={() => setAddOpen(true)} />}
      />

      {loadError !== null && (
        <p className="apps-page__error" role="alert">
          {`Couldn't load apps: ${loadError}`}
        </p>
      )}

      <ListTools
        block="apps-page"
        query={view.query}
        onQuery={view.setQuery}
        searchLabel="Search apps"
        placeholder={`Search ${counts.installed} installed apps…`}
        filtersLabel="Filter"
        filters={APP_FILTERS}
        counts={chipCount}
        filter={view.filter}
        onFilter={view.setFilter}
      >
        <span className="apps-page__sorted">Sorted by most used today</span>
      </ListTools>

      <SelectionBar
        selectedCount={picked.length}
        selectableCount={selectable.length}
        anyTracked={picked.some((r) => r.trackedRow !== null)}
        busy={removing}
        onSelectAll={() => setSelected((s) => new Set([...s, ...selectable.map((r) => r.key)]))}
        onSetLimit={() => setBulkOpen(true)}
        onRemoveLimit={() => void removeSelected()}
        onClear={clearSelection}
      />

      <AppsTable
        shown={shown}
        totalRows={counts.rows}
        loading={loading}
        selected={selected}
        onToggle={toggle}
        onEditLimit={setLimitTarget}
        onCategory={onCategory}
      />

      <p className="apps-page__privacy">
        Quorvel only reads how long an app is in the foreground. Never keystrokes, never your screen.
      </p>

      <BlockScheduleModal
        open={bulkOpen || target !== null}
        onClose={closeLimit}
        appName={bulkOpen ? plural(picked.length, 'app') : (target?.discovered.display_name ?? '')}
        isEdit={!bulkOpen && targetApp !== null}
        initial={
          bulkOpen
            ? BULK_INITIAL
            : {
                minutes: targetApp?.daily_limit_minutes ?? DEFAULT_LIMIT_MINUTES,
                daysOfWeek: limitDays(targetApp?.block_days_of_week),
                warningMinutes: targetApp?.block_warning_minutes ?? DEFAULT_WARNING_MINUTES,
                blockMode: targetApp?.block_mode === 'hard' ? 'hard' : 'soft',
              }
        }
        onSave={save}
        onRemove={!bulkOpen && target && targetApp ? () => removeRowLimit(target, showApp) : undefined}
      />
      <AddAppDialog open={addOpen} onClose={() => setAddOpen(false)} onAdded={showApp} />
    </div>
  );
}
