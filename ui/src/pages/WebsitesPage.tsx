// Websites: every site with address-bar time in the last seven days and every domain on the
// blocklist, where sites are blocked and unblocked. The shell keeps the page mounted once
// visited, yet it reads only while shown: usage ticks and news of its lists read them, and
// each read falls due again when its period has passed.

import { useCallback, useMemo, useState } from 'react';

import { AddButton, ListTools, useListView } from '../components/ListTools';
import { PageHead } from '../components/PageHead';
import { useDay } from '../hooks/useRefresh';
import { useUsageTick } from '../hooks/useUsageTick';
import { useUnblockClock } from '../lib/blocklist';
import { localDateToday } from '../lib/format';
import { AddSiteDialog } from './websites/AddSiteDialog';
import { BlockSiteDialog } from './websites/BlockSiteDialog';
import { ExtensionNote } from './websites/ExtensionNote';
import { HistoryErrors } from './websites/HistoryErrors';
import { plural } from '../lib/format';
import {
  buildSiteRows,
  chipCounts,
  eyebrowText,
  SITE_FILTERS,
  visibleRows,
  type SiteFilter,
  type SiteRow,
  type UnblockOption,
} from './websites/rows';
import { addSite, blockSite, turnBlockOff, unblockFor } from './websites/siteActions';
import { SitesTable } from './websites/SitesTable';
import { useWebsitesData } from './websites/useWebsitesData';

import './websites/WebsitesPage.css';

export function WebsitesPage() {
  const tick = useUsageTick();
  useDay(); // the table's "today"
  const { sites, visits, historyErrors, blocked, loading, extensionFresh } = useWebsitesData(tick.lastEventAt);
  const [addOpen, setAddOpen] = useState(false);
  const [blockTarget, setBlockTarget] = useState<string | null>(null);
  const [unblockMenuFor, setUnblockMenuFor] = useState<string | null>(null);

  const rows = useMemo(() => buildSiteRows(sites, visits, blocked), [sites, visits, blocked]);
  const view = useListView<SiteRow, SiteFilter>(rows, visibleRows, 'all');
  const shown = view.shown;
  const counts = chipCounts(rows);
  const blockedDomains = useMemo(() => blocked.map((b) => b.domain), [blocked]);
  const now = useUnblockClock(blocked.map((b) => b.unblocked_until));

  // The news of the new site reads the list; the dialog does not wait for it.
  const submitAdd = useCallback(async (domain: string) => {
    const failure = await addSite(domain);
    if (failure !== null) return failure;
    setAddOpen(false);
    return null;
  }, []);

  const saveBlock = useCallback(
    (domain: string, minutes: number, locked: boolean) => blockSite(domain, minutes, locked),
    [],
  );

  const unblock = useCallback(
    (domain: string, option: UnblockOption) => {
      setUnblockMenuFor(null);
      if (option.kind === 'temporary') void unblockFor(domain, option.minutes);
      else void turnBlockOff(domain, blocked);
    },
    [blocked],
  );

  const toggleMenu = useCallback((domain: string) => {
    setUnblockMenuFor((open) => (open === domain ? null : domain));
  }, []);
  const closeMenu = useCallback(() => setUnblockMenuFor(null), []);

  return (
    <div className="page-column websites-page" data-testid="page-websites">
      <PageHead
        eyebrow={eyebrowText(rows)}
        title="Websites you visit"
        subtitle="Quorvel reads the address bar to name the site you are on — nothing else. Block a domain to send it to a calm block page."
        actions={<AddButton label="Block a site" onClick={() => setAddOpen(true)} />}
      />

      {historyErrors.length > 0 && <HistoryErrors errors={historyErrors} />}

      <ListTools
        block="websites-page"
        query={view.query}
        onQuery={view.setQuery}
        searchLabel="Search domains"
        placeholder={`Search ${plural(counts.all, 'site')}…`}
        filtersLabel="Filter sites"
        filters={SITE_FILTERS}
        counts={counts}
        filter={view.filter}
        onFilter={view.setFilter}
      />

      <SitesTable
        rows={shown}
        totalRows={rows.length}
        loading={loading}
        today={localDateToday()}
        now={now}
        menuFor={unblockMenuFor}
        onBlock={setBlockTarget}
        onToggleMenu={toggleMenu}
        onCloseMenu={closeMenu}
        onUnblock={unblock}
      />

      {extensionFresh === false && <ExtensionNote />}

      <p className="websites-page__footnote">
        Showing {shown.length} of {plural(rows.length, 'site')}. Quorvel reads the address bar of the browser you are
        using, and your browser's own visit history, to name the sites you spend time on. Never keystrokes, never the
        page itself — and nothing leaves your machine.
      </p>

      <AddSiteDialog
        open={addOpen}
        onClose={() => setAddOpen(false)}
        blockedDomains={blockedDomains}
        onSubmit={submitAdd}
      />
      <BlockSiteDialog domain={blockTarget} onClose={() => setBlockTarget(null)} onSave={saveBlock} />
    </div>
  );
}
