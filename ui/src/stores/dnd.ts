// Do-not-disturb: kept in a backend setting; while a session runs it silences the page's own
// notices and drives Windows focus assist.

import { create } from 'zustand';

import { getDndEnabled, setDndEnabled, setWindowsFocusAssist } from '../api';
import { subscribeSessionEdges, useFocusSession } from './focusSession';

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

// Focus assist follows do-not-disturb through the session: on as a plain session starts (a
// profile run leaves it as it is), off as any session ends. Its outcome is of no interest to
// the session.
subscribeSessionEdges((edge, session) => {
  if (useDnd.getState().enabled !== true) return;
  if (edge === 'start' && session.profileId !== null) return;
  setWindowsFocusAssist(edge === 'start').catch(() => {});
});

export function isDndActive(): boolean {
  return useDnd.getState().enabled === true && useFocusSession.getState().active;
}
