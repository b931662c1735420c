// A website's icon from the backend, remembered for the page's life.

import { useEffect, useState } from 'react';

import { fetchFavicon } from '../api';

export interface FaviconState {
  dataUrl: string | null;
  isLoading: boolean;
  hasError: boolean;
}

// null marks a known miss, so the backend is not asked again for that domain.
const faviconCache = new Map<string, string | null>();

interface Answer {
  domain: string;
  dataUrl: string | null;
}

const NONE: FaviconState = { dataUrl: null, isLoading: false, hasError: false };

export function useFavicon(domain: string | null | undefined): FaviconState {
  const [answer, setAnswer] = useState<Answer | null>(null);

  useEffect(() => {
    if (!domain || faviconCache.has(domain)) return;
    // Cleared when the domain changes or the component goes: a late answer is dropped.
    let current = true;
    // A failure remembered from an earlier visit to this domain must not show while asking again.
    setAnswer((a) => (a === null ? a : null));
    fetchFavicon(domain).then(
      (url) => {
        if (!current) return;
        const dataUrl = url || null;
        faviconCache.set(domain, dataUrl);
        setAnswer({ domain, dataUrl });
      },
      () => {
        // Not cached, so the next use asks again.
        if (current) setAnswer({ domain, dataUrl: null });
      },
    );
    return () => {
      current = false;
    };
  }, [domain]);

  if (!domain) return NONE;
  if (faviconCache.has(domain)) {
    const dataUrl = faviconCache.get(domain) ?? null;
    return { dataUrl, isLoading: false, hasError: dataUrl === null };
  }
  if (answer?.domain === domain) return { dataUrl: answer.dataUrl, isLoading: false, hasError: true };
  return { dataUrl: null, isLoading: true, hasError: false };
}
