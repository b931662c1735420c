// Subscriptions to the monitor's app-wide events. They do not check for the shell:
// outside it the returned promise rejects and callers ignore that.

import { listenEvent, type Unsubscribe } from './bridge';
import type { DataChanged, LimitHit, UpdateProgress, UsageTick } from './types';

export const EVENT_USAGE_TICK = 'quorvel://usage-tick';
export const EVENT_SOFT_BLOCK_FIRED = 'quorvel://soft-block-fired';
export const EVENT_HARD_BLOCK_WARNING = 'quorvel://hard-block-warning';
export const EVENT_HARD_BLOCK_FIRED = 'quorvel://hard-block-fired';
export const EVENT_UPDATE_PROGRESS = 'quorvel://update-progress';
export const EVENT_DATA_CHANGED = 'quorvel://data-changed';

export const onUsageTick = (callback: (tick: UsageTick) => void): Promise<Unsubscribe> =>
  listenEvent<UsageTick>(EVENT_USAGE_TICK, callback);

export const onSoftBlockFired = (callback: (hit: LimitHit) => void): Promise<Unsubscribe> =>
  listenEvent<LimitHit>(EVENT_SOFT_BLOCK_FIRED, callback);

export const onHardBlockWarning = (callback: (hit: LimitHit) => void): Promise<Unsubscribe> =>
  listenEvent<LimitHit>(EVENT_HARD_BLOCK_WARNING, callback);

export const onHardBlockFired = (callback: (hit: LimitHit) => void): Promise<Unsubscribe> =>
  listenEvent<LimitHit>(EVENT_HARD_BLOCK_FIRED, callback);

/** The install's download progress; `total` is null when the server announced no length. */
export const onUpdateProgress = (callback: (progress: UpdateProgress) => void): Promise<Unsubscribe> =>
  listenEvent<UpdateProgress>(EVENT_UPDATE_PROGRESS, callback);

/** Stored data changed (a page, the monitor, a rule, a timer, the extension): which kinds, numbered. */
export const onDataChanged = (callback: (change: DataChanged) => void): Promise<Unsubscribe> =>
  listenEvent<DataChanged>(EVENT_DATA_CHANGED, callback);
