// The reset dialog's state and the reset itself: the busy state lasts long enough to be
// read, "Done" shows briefly, then the page reloads into a fresh start.

import { useRef, useState } from 'react';

import { apiErrorToMessage, factoryReset } from '../../api';
import { toast } from '../../stores/toasts';
import { reloadPage } from './reload';
import { RESET_DONE_MS, RESET_MIN_BUSY_MS, RESET_WORD } from './values';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Drops the page's own keys (focus length, theme, sidebar) from local storage. The backend
 * sets the web view's profile aside, but the running view keeps its storage and would
 * carry the old values into the fresh start.
 */
export function forgetStoredPageSettings(): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key?.startsWith('quorvel')) keys.push(key);
    }
    for (const key of keys) window.localStorage.removeItem(key);
  } catch {
    // Storage refused: the defaults come back with the next profile instead.
  }
}

export interface FactoryReset {
  open: boolean;
  resetting: boolean;
  done: boolean;
  confirmText: string;
  setConfirmText(text: string): void;
  openDialog(): void;
  /** Ignored while the reset runs or has finished. */
  closeDialog(): void;
  confirm(): Promise<void>;
}

export function useFactoryReset(): FactoryReset {
  const [open, setOpen] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [done, setDone] = useState(false);
  const [confirmText, setConfirmText] = useState('');
  const running = useRef(false);

  const openDialog = () => {
    setConfirmText('');
    setDone(false);
    setOpen(true);
  };

  const closeDialog = () => {
    if (running.current) return;
    setConfirmText('');
    setOpen(false);
  };

  const confirm = async () => {
    if (running.current || confirmText !== RESET_WORD) return;
    running.current = true;
    setResetting(true);
    setDone(false);
    const startedAt = Date.now();
    try {
      await factoryReset();
      forgetStoredPageSettings();
      const left = RESET_MIN_BUSY_MS - (Date.now() - startedAt);
      if (left > 0) await sleep(left);
      setDone(true);
      await sleep(RESET_DONE_MS);
      setOpen(false);
      toast.success('All data reset', 'Quorvel is back to a clean slate.');
      reloadPage();
    } catch (error) {
      // The dialog stays open with the word still typed, so a retry is one click.
      toast.error('Reset failed', apiErrorToMessage(error), 6000);
      setDone(false);
    } finally {
      running.current = false;
      setResetting(false);
    }
  };

  return { open, resetting, done, confirmText, setConfirmText, openDialog, closeDialog, confirm };
}
