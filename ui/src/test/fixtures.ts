// Records as the backend answers them, for page tests.

import type { App, AppTime } from '../api';

export function makeApp(id: number, bundle_id: string, fields: Partial<App> = {}): App {
  return {
    id,
    bundle_id,
    display_name: `App ${id}`,
    category: '',
    daily_limit_minutes: null,
    block_mode: 'none',
    daily_limit_extra_minutes: 0,
    daily_limit_extra_date: null,
    block_days_of_week: 127,
    block_warning_minutes: 5,
    ...fields,
  };
}

export const topApp = (bundle_id: string, display_name: string, seconds: number): AppTime => ({
  bundle_id,
  display_name,
  seconds,
  is_tracked: false,
});
