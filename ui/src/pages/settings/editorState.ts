// State shared by both editors: which dialog is open, and which row is being deleted.

import { useCallback, useRef, useState } from 'react';

export interface DialogState<T> {
  open: boolean;
  /** null: creating. Kept after closing so the dialog can fade out as it was. */
  record: T | null;
  /** New for every opening, so each opening gets a fresh dialog. */
  key: number;
}

export function useEditorDialog<T>() {
  const [dialog, setDialog] = useState<DialogState<T>>({ open: false, record: null, key: 0 });
  const openDialog = useCallback((record: T | null) => setDialog((d) => ({ open: true, record, key: d.key + 1 })), []);
  const closeDialog = useCallback(() => setDialog((d) => ({ ...d, open: false })), []);
  return { dialog, openDialog, closeDialog };
}

/** One deletion at a time: a click on another row while one runs does nothing. */
export function useDeletion() {
  const [deletingId, setDeletingId] = useState<number | null>(null);
  // Two clicks in a row land before the state above re-renders.
  const running = useRef(false);
  const runDeletion = useCallback(async (id: number, work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setDeletingId(id);
    try {
      await work();
    } finally {
      running.current = false;
      setDeletingId(null);
    }
  }, []);
  return { deletingId, runDeletion };
}
