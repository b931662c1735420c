// Mounts each page on its first visit and keeps it mounted, so its state and scroll position
// survive while another page is shown. A hidden page costs nothing: once it has faded out
// it is not painted, its animations wait, and so do its reads until it is shown again.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { LoaderCircle } from 'lucide-react';

import { PageActiveContext } from '../hooks/useRefresh';
import { PAGE_IDS, type PageId } from '../stores/page';
import { loadedPage, preloadPage, subscribeLoadedPages } from './pages';

import './PageHost.css';

function PageLoading() {
  return (
    <div className="page-host__loading" role="status" aria-label="Loading">
      <LoaderCircle className="page-host__spinner" size={20} aria-hidden="true" />
    </div>
  );
}

// Memoised: a switch renders only the layer shown and the one leaving.
const PageLayer = memo(function PageLayer({ id, current, animateIn }: { id: PageId; current: boolean; animateIn: boolean }) {
  const Page = useSyncExternalStore(subscribeLoadedPages, () => loadedPage(id));
  useEffect(() => {
    void preloadPage(id);
  }, [id]);

  // The same element every render, so the page itself renders only for its own reasons.
  const content = useMemo(() => (Page ? <Page /> : <PageLoading />), [Page]);

  // A layer that animates in mounts in the hidden pose and takes the shown one before the
  // first paint, so the style sheet's transition runs between the two.
  const [entered, setEntered] = useState(!animateIn);
  const layer = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (entered) return;
    // The hidden pose must be in the computed style before the shown one replaces it.
    layer.current?.getBoundingClientRect();
    setEntered(true);
  }, [entered]);
  const shown = current && entered;

  return (
    <div
      ref={layer}
      // Hidden: faded out and moved down by the style sheet, which also stops its animations
      // and, once it has faded out, its painting.
      className={shown ? 'page-host__layer' : 'page-host__layer page-host__layer--hidden'}
      data-page={id}
      aria-hidden={current ? undefined : true}
      inert={!current}
      style={{ pointerEvents: current ? 'auto' : 'none', zIndex: current ? 1 : 0 }}
    >
      <PageActiveContext.Provider value={current}>{content}</PageActiveContext.Provider>
    </div>
  );
});

export function PageHost({ page }: { page: PageId }) {
  const [visited, setVisited] = useState<ReadonlySet<PageId>>(() => new Set([page]));
  if (!visited.has(page)) setVisited(new Set(visited).add(page));

  // The page of the very first render appears in place; later ones animate in.
  const [firstPage] = useState(page);

  return (
    <div className="page-host">
      {PAGE_IDS.filter((id) => visited.has(id) || id === page).map((id) => (
        <PageLayer key={id} id={id} current={id === page} animateIn={id !== firstPage} />
      ))}
    </div>
  );
}
