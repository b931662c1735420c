// Executable paths: their file names, and the program icon behind them.

import { useEffect, useState } from 'react';

import { appIconDataUrlCandidates, letterTileDataUrl } from '../api';

/**
 * The lower-case file name of a path or icon reference. A trailing icon index such as
 * ",0" goes; a comma that is part of the name stays.
 */
export function exeBasename(path: string | null | undefined): string {
  if (!path) return '';
  let text = path.toLowerCase();
  const comma = text.lastIndexOf(',');
  if (comma >= 0 && /^\d*$/.test(text.slice(comma + 1))) text = text.slice(0, comma);
  const slash = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return text.slice(slash + 1).trim();
}

interface IconAnswer {
  key: string;
  url: string | null;
}

/**
 * The icon of the first of `paths` the backend can draw, or the letter tile of
 * `fallbackName` until (and unless) one arrives.
 */
export function useExeIcon(paths: readonly (string | null | undefined)[], fallbackName: string): string {
  const candidates = paths.filter((p): p is string => typeof p === 'string' && p.length > 0);
  const key = candidates.join('|');
  const [answer, setAnswer] = useState<IconAnswer | null>(null);

  useEffect(() => {
    if (key === '') return;
    // Cleared when the key changes or the component goes, so only the latest request lands.
    let current = true;
    appIconDataUrlCandidates(candidates).then(
      (url) => {
        if (current) setAnswer({ key, url: url || null });
      },
      () => {
        if (current) setAnswer({ key, url: null });
      },
    );
    return () => {
      current = false;
    };
    // The key stands for the candidates; a new array with the same paths asks nothing new.
  }, [key]);

  const url = answer !== null && answer.key === key && key !== '' ? answer.url : null;
  return url ?? letterTileDataUrl(fallbackName);
}
