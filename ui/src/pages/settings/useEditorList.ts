// An editor's list: read when the editor mounts, whenever it asks again, and when news says
// its records changed. A read after the first is quiet: what is shown stays until the new
// answer lands, and a failure leaves it. Only the latest read lands, a change the editor
// made itself outdates the reads begun before it, and nothing lands once the editor is gone.
// An open dialog keeps its own draft; the list behind it may move on.

import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

import { useRefresh } from '../../hooks/useRefresh';

export interface EditorList<T> {
  /** null until the first answer. */
  items: T[] | null;
  setItems: Dispatch<SetStateAction<T[] | null>>;
  /** Only until the first answer. */
  loading: boolean;
  reload: () => Promise<void>;
}

/**
 * `readName` is the command `read` makes, so news that makes it stale reads again.
 * `tag` starts the console line of a failed read ("[profiles]").
 */
export function useEditorList<T>(read: () => Promise<T[] | null>, readName: string, tag: string): EditorList<T> {
  const [items, setShown] = useState<T[] | null>(null);
  const latest = useRef(0);
  const answered = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    const call = ++latest.current;
    const current = () => mounted.current && call === latest.current;
    try {
      const list = await read();
      if (!current()) return;
      answered.current = true;
      setShown(list ?? []);
    } catch (error) {
      if (!current()) return;
      console.error(`${tag} list failed:`, error);
      // The first read has nothing to keep; a later one keeps what is shown.
      if (!answered.current) setShown([]);
      answered.current = true;
    }
  }, [read, tag]);

  useRefresh(reload, { reads: [readName] });

  const setItems = useCallback<Dispatch<SetStateAction<T[] | null>>>((next) => {
    // A read begun before this change may not have seen it; the news of it reads again.
    latest.current += 1;
    answered.current = true;
    setShown(next);
  }, []);

  return { items, setItems, loading: items === null, reload };
}
