// Mounts each page on its first visit and keeps it mounted, so its state and scroll position
// survive while another page is shown. A hidden page costs nothing: once it has faded out
// it is not painted, its animations wait, and so do its reads until it is shown again.

import { memo, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { motion } from 'motion/react';
import { LoaderCircle } from 'lucide-react';

import { PageActiveContext } from '../hooks/useRefresh';
import { PAGE_IDS, type PageId } from '../stores/page';
import { loadedPage, preloadPage, subscribeLoadedPages } from './pages';

import './PageHost.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;
const SHOWN = { opacity: 1, y: 0 };
const HIDDEN = { opacity: 0, y: 8 };
const TRANSITION = { duration: 0.22, ease: EASE_OUT_CUBIC };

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

  return (
    <motion.div
      // Hidden: the style sheet stops its animations, and its painting once it has faded out.
      className={current ? 'page-host__layer' : 'page-host__layer page-host__layer--hidden'}
      data-page={id}
      aria-hidden={current ? undefined : true}
      inert={!current}
      style={{ pointerEvents: current ? 'auto' : 'none', zIndex: current ? 1 : 0 }}
      initial={animateIn ? HIDDEN : false}
      animate={current ? SHOWN : HIDDEN}
      transition={TRANSITION}
    >
      <PageActiveContext.Provider value={current}>{content}</PageActiveContext.Provider>
    </motion.div>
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
