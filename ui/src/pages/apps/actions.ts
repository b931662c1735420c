// The changes made from the Apps page. Each one shows the app as its write answered it (the
// news of the change reads the page again, and other pages hear of it the same way) and
// reports its outcome in a toast; the limit changes reject after their error toast, so the
// dialog that started them stays open.

import {
  apiErrorToMessage,
  updateAppCategory,
  type App,
  type Category,
  type LimitOwner,
} from '../../api';
import { clearAppLimit, storeAppLimit, type BlockScheduleValues } from '../../lib/appLimits';
import { formatMinutes } from '../../lib/format';
import { toast } from '../../stores/toasts';
import { plural } from '../../lib/format';
import { categoryLabel, type AppRow } from './rows';

/** Shows a tracked app as a write answered it. */
export type ShowApp = (app: App) => void;

/** Ends a run that changed nothing on the way (outside the shell every answer is empty). */
class NothingStored extends Error {}

/** Whose limit a row's save is: its tracked app, or its program, tracked with its category by the same call. */
function ownerOf(row: AppRow): LimitOwner {
  if (row.trackedRow) return { id: row.trackedRow.id };
  return { bundleId: row.key, displayName: row.discovered.display_name, category: row.category };
}

/** Saves a row's limit in one call and shows the app; answers the id of the app it is stored on. */
async function storeOn(owner: LimitOwner, values: BlockScheduleValues, show: ShowApp): Promise<number> {
  const saved = await storeAppLimit(owner, values);
  if (!saved) throw new NothingStored();
  show(saved);
  return saved.id;
}

/**
 * Runs `step` on each row in order and stops at the first failure. Whatever was already
 * stored stays, and shows (a row saved before the failure is tracked now, and a second try
 * must not add it again); the failure is rethrown after that.
 */
async function eachRow(rows: readonly AppRow[], step: (row: AppRow) => Promise<void>): Promise<boolean> {
  try {
    for (const row of rows) await step(row);
  } catch (error) {
    if (error instanceof NothingStored) return false;
    throw error;
  }
  return true;
}

export async function saveRowLimit(row: AppRow, values: BlockScheduleValues, show: ShowApp): Promise<void> {
  try {
    const done = await eachRow([row], async (r) => void (await storeOn(ownerOf(r), values, show)));
    if (done) toast.success(`Set a ${formatMinutes(values.minutes)} limit on ${row.discovered.display_name}`);
  } catch (error) {
    toast.error('Could not save block schedule', apiErrorToMessage(error));
    throw error;
  }
}

export async function removeRowLimit(row: AppRow, show: ShowApp): Promise<void> {
  const app = row.trackedRow;
  if (!app) return;
  try {
    const saved = await clearAppLimit(app);
    if (saved) show(saved);
  } catch (error) {
    toast.error('Could not remove limit', apiErrorToMessage(error));
    throw error;
  }
  toast.info(`Removed the limit on ${row.discovered.display_name}`);
}

/** One row after the other; `clearSelection` runs only when every row went through. */
export async function saveSelectionLimit(
  rows: readonly AppRow[],
  values: BlockScheduleValues,
  show: ShowApp,
  clearSelection: () => void,
): Promise<void> {
  if (rows.length === 0) return;
  // Two rows of one program (the same key) share the app the first one added.
  const added = new Map<string, number>();
  const step = async (row: AppRow) => {
    const id = added.get(row.key);
    added.set(row.key, await storeOn(id === undefined ? ownerOf(row) : { id }, values, show));
  };
  try {
    if (!(await eachRow(rows, step))) return;
  } catch (error) {
    toast.error('Could not save the limit', apiErrorToMessage(error));
    throw error;
  }
  clearSelection();
  toast.success(`Set a ${formatMinutes(values.minutes)} limit on ${plural(rows.length, 'app')}`);
}

export async function removeSelectionLimit(
  rows: readonly AppRow[],
  show: ShowApp,
  clearSelection: () => void,
): Promise<void> {
  const tracked = rows.filter((r) => r.trackedRow !== null);
  if (tracked.length === 0) return;
  const clear = async (row: AppRow) => {
    const saved = await clearAppLimit(row.trackedRow as App);
    if (saved) show(saved);
  };
  try {
    await eachRow(tracked, clear);
  } catch (error) {
    toast.error('Could not remove the limit', apiErrorToMessage(error));
    return;
  }
  clearSelection();
  toast.info(`Removed the limit on ${plural(tracked.length, 'app')}`);
}

export async function changeCategory(row: AppRow, category: Category, show: ShowApp): Promise<void> {
  const app = row.trackedRow;
  if (!app) return;
  try {
    await updateAppCategory(app.id, category);
  } catch (error) {
    toast.error('Could not change category', apiErrorToMessage(error));
    return;
  }
  // The write answers nothing: the one column it stored is shown as it is now.
  show({ ...app, category });
  toast.success(`Moved ${row.discovered.display_name} to ${categoryLabel(category)}`);
}
