// Mounts each page on its first visit and keeps it mounted, so its state, scroll position
// and refresh timers survive while another page is shown.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { motion } from 'motion/react';
import { LoaderCircle } from 'lucide-react';

import { PAGE_IDS, type PageId } from '../stores/page';
import { loadedPage, preloadPage, subscribeLoadedPages } from './pages';

import './PageHost.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;
const SHOWN = { opacity: 1, y: 0 };
const HIDDEN = { opacity: 0, y: 8 };

function PageLoading() {
  return (
    <div className="page-host__loading" role="status" aria-label="Loading">
      <LoaderCircle className="page-host__spinner" size={20} aria-hidden="true" />
    </div>
  );
}

function PageLayer({ id, current, animateIn }: { id: PageId; current: boolean; animateIn: boolean }) {
  const Page = useSyncExternalStore(subscribeLoadedPages, () => loadedPage(id));

  useEffect(() => {
    void preloadPage(id);
  }, [id]);

  return (
    <motion.div
      className="page-host__layer"
      data-page={id}
      aria-hidden={current ? undefined : true}
      inert={!current}
      style={{ pointerEvents: current ? 'auto' : 'none', zIndex: current ? 1 : 0 }}
      initial={animateIn ? HIDDEN : false}
      animate={current ? SHOWN : HIDDEN}
      transition={{ duration: 0.22, ease: EASE_OUT_CUBIC }}
    >
      {Page ? <Page /> : <PageLoading />}
    </motion.div>
  );
}

export function PageHost({ page }: { page: PageId }) {
  const [visited, setVisited] = useState<ReadonlySet<PageId>>(() => new Set([page]));
  if (!visited.has(page)) setVisited(new Set(visited).add(page));

  // The layers of the very first render appear in place; later ones animate in.
  const firstRender = useRef(true);
  useEffect(() => {
    firstRender.current = false;
  }, []);

  return (
    <div className="page-host">
      {PAGE_IDS.filter((id) => visited.has(id) || id === page).map((id) => (
        <PageLayer key={id} id={id} current={id === page} animateIn={!firstRender.current} />
      ))}
    </div>
  );
}
