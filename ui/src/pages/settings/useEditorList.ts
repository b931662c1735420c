// An editor's list: read when the editor mounts and whenever it asks again. Only the
// latest read lands, and nothing lands once the editor is gone.

import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

export interface EditorList<T> {
  /** null until the first answer. */
  items: T[] | null;
  setItems: Dispatch<SetStateAction<T[] | null>>;
  loading: boolean;
  reload: () => Promise<void>;
}

/** `tag` starts the console line of a failed read ("[profiles]"). */
export function useEditorList<T>(read: () => Promise<T[] | null>, tag: string): EditorList<T> {
  const [items, setItems] = useState<T[] | null>(null);
  const [loading, setLoading] = useState(true);
  const latest = useRef(0);
  const mounted = useRef(false);

  const reload = useCallback(async () => {
    const call = ++latest.current;
    const current = () => mounted.current && call === latest.current;
    setLoading(true);
    try {
      const list = await read();
      if (current()) setItems(list ?? []);
    } catch (error) {
      if (!current()) return;
      console.error(`${tag} list failed:`, error);
      setItems([]);
    } finally {
      if (current()) setLoading(false);
    }
  }, [read, tag]);

  useEffect(() => {
    mounted.current = true;
    void reload();
    return () => {
      mounted.current = false;
    };
  }, [reload]);

  return { items, setItems, loading, reload };
}
