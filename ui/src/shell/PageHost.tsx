// Mounts each page on its first visit and keeps it mounted, so its state and scroll position
// survive while another page is shown. A hidden page costs little: it is not painted, its
// animations wait, and so do its reads until it is shown again; its heavy parts (charts, long
// lists' lines) are released while the window is hidden and built again when the page is shown.

import { memo, useDeferredValue, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { LoaderCircle } from 'lucide-react';

import { PageWeightContext } from '../hooks/usePageWeight';
import { PageActiveContext } from '../hooks/useRefresh';
import { useWindowVisible } from '../hooks/windowAttention';
import type { PageId } from '../stores/page';
import { PageAnimations } from './pageAnimations';
import { loadedPage, PAGE_IDS, preloadPage, subscribeLoadedPages } from './pages';

import './PageHost.css';

function PageLoading() {
  return (
    <div className="page-host__loading" role="status" aria-label="Loading">
      <LoaderCircle className="page-host__spinner" size={20} aria-hidden="true" />
    </div>
  );
}

// Memoised: a switch renders only the layer shown and the one leaving, and their pages just after.
const PageLayer = memo(function PageLayer({
  id,
  current,
  animateIn,
  held,
}: {
  id: PageId;
  current: boolean;
  animateIn: boolean;
  held: boolean;
}) {
  const Page = useSyncExternalStore(subscribeLoadedPages, () => loadedPage(id));
  useEffect(() => {
    void preloadPage(id);
  }, [id]);

  // The same element every render, so the page itself renders only for its own reasons.
  const content = useMemo(() => (Page ? <Page /> : <PageLoading />), [Page]);

  // Every page but the very first fades in when shown; the first does too once it has been
  // left. The page leaving is gone at once, so only the incoming one is ever drawn translucent.
  const [fades, setFades] = useState(animateIn);
  if (!current && !fades) setFades(true);
  const className = !current
    ? 'page-host__layer page-host__layer--hidden'
    : fades
      ? 'page-host__layer page-host__layer--enter'
      : 'page-host__layer';
  // The page learns it is shown (or no longer) in a render of its own after the switch, so the
  // switch itself renders no page and is painted first.
  const pageShown = useDeferredValue(current);
  // Heavy parts go once the window itself is hidden (closed to the tray, minimised): letting
  // them go on every switch made each switch back slower, for no memory that showed. They come
  // back in the switch's own render, so a page shown again looks as it was left.
  const windowVisible = useWindowVisible();
  const [released, setReleased] = useState(false);
  if (current && released) setReleased(false);
  if (!current && !windowVisible && !released) setReleased(true);
  const keepsWeight = current || !released;

  // After the paint: the switch itself touches no animation.
  const layer = useRef<HTMLDivElement>(null);
  const animations = useRef<PageAnimations | null>(null);
  // Held again once the page has let go of its heavy parts: what stands in for them may animate.
  useEffect(() => {
    if (!layer.current) return;
    animations.current ??= new PageAnimations(layer.current);
    if (current) animations.current.show();
    else animations.current.hide();
  }, [current, keepsWeight]);
  useEffect(() => () => animations.current?.dispose(), []);

  return (
    <div
      ref={layer}
      // Hidden: skipped by style, layout and paint; its animations held (above).
      className={className}
      data-page={id}
      aria-hidden={current ? undefined : true}
      inert={!current}
      style={{ pointerEvents: current ? 'auto' : 'none', zIndex: current ? 1 : 0 }}
    >
      <PageWeightContext.Provider value={keepsWeight}>
        <PageActiveContext.Provider value={pageShown && !held}>{content}</PageActiveContext.Provider>
      </PageWeightContext.Provider>
    </div>
  );
});

/** `held`: something covers the pages (the welcome), so the one shown reads nothing until released. */
export function PageHost({ page, held = false }: { page: PageId; held?: boolean }) {
  const [visited, setVisited] = useState<ReadonlySet<PageId>>(() => new Set([page]));
  if (!visited.has(page)) setVisited(new Set(visited).add(page));

  // The page of the very first render appears in place; later ones animate in.
  const [firstPage] = useState(page);

  return (
    <div className="page-host">
      {PAGE_IDS.filter((id) => visited.has(id) || id === page).map((id) => (
        <PageLayer key={id} id={id} current={id === page} animateIn={id !== firstPage} held={held} />
      ))}
    </div>
  );
}
