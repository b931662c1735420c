// Do-not-disturb: kept in a backend setting; while a session runs it silences the page's own
// notices and drives Windows focus assist.

import { create } from 'zustand';

import { getDndEnabled, setDndEnabled, setWindowsFocusAssist } from '../api';
import { useFocusSession } from './focusSession';

export interface DndState {
  /** undefined until hydrated. */
  enabled: boolean | undefined;
  hydrate(): Promise<void>;
  toggle(enabled: boolean): Promise<void>;
}

export const useDnd = create<DndState>()((set) => ({
  enabled: undefined,

  async hydrate() {
    try {
      // Outside the shell the answer is null: treat it as off.
      set({ enabled: (await getDndEnabled()) === true });
    } catch {
      set({ enabled: false });
    }
  },

  async toggle(enabled) {
    // The switch moves at once; a failed write is only logged and the switch stays.
    set({ enabled });
    try {
      await setDndEnabled(enabled);
      if (useFocusSession.getState().active) await setWindowsFocusAssist(enabled);
    } catch (error) {
      console.error('[dnd] toggle failed:', error);
    }
  },
}));

export function isDndActive(): boolean {
  return useDnd.getState().enabled === true && useFocusSession.getState().active;
}
