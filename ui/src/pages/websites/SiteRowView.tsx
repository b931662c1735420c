// One line of the sites list: icon and name, today's time, and the rule pill with its
// unblock menu.

import { useRef } from 'react';
import { ChevronDown, Lock, LockOpen } from 'lucide-react';

import { BrandIcon } from '../../components/BrandIcon';
import { useFavicon } from '../../hooks/useFavicon';
import { unblockedText, unblockMinutesLeft } from '../../lib/blocklist';
import { formatSeconds } from '../../lib/format';
import { GlobeGlyph, lookupService } from '../../lib/services';
import { rowDetail, serviceBrandKey, todaySubLine, type SiteRow, type UnblockOption } from './rows';
import { UnblockMenu } from './UnblockMenu';

import './SiteRowView.css';

const ICON_SIZE = 32;
const FADE_STEP_MS = 4;
const FADE_MAX_DELAY_MS = 180;

function Favicon({ domain }: { domain: string }) {
  const { dataUrl, isLoading } = useFavicon(domain);
  if (dataUrl) return <img className="site-row__favicon" src={dataUrl} alt="" width={ICON_SIZE} height={ICON_SIZE} />;
  return (
    <span className={isLoading ? 'site-row__globe site-row__globe--loading' : 'site-row__globe'}>
      <GlobeGlyph size={16} />
    </span>
  );
}

function SiteIcon({ domain }: { domain: string }) {
  const service = lookupService(domain);
  const brand = serviceBrandKey(service);
  if (service && brand) return <BrandIcon brand={brand} domain={domain} size={ICON_SIZE} aria-label={service.name} />;
  if (service) return <BrandIcon icon={service.glyph} color={service.color} size={ICON_SIZE} aria-label={service.name} />;
  return <Favicon domain={domain} />;
}

export interface SiteRowViewProps {
  row: SiteRow;
  /** Its place in the whole list, from 0. */
  index: number;
  /** Its place among the first lines shown, for the staggered fade-in; null: no fade. */
  position?: number | null;
  /** Today's local date. */
  today: string;
  /** The time temporary unblocks are shown at, in epoch milliseconds. */
  now: number;
  menuOpen: boolean;
  onBlock(domain: string): void;
  onToggleMenu(domain: string): void;
  onCloseMenu(): void;
  onUnblock(domain: string, option: UnblockOption): void;
}

export function SiteRowView({
  row,
  index,
  position = index,
  today,
  now,
  menuOpen,
  onBlock,
  onToggleMenu,
  onCloseMenu,
  onUnblock,
}: SiteRowViewProps) {
  const ruleRef = useRef<HTMLDivElement>(null);
  const known = lookupService(row.domain) !== null;
  // Still on the stored list, but lifted for a while: the pill says so and counts down.
  const minutesLeft = unblockMinutesLeft(row.blockedRow?.unblocked_until, now);

  return (
    <li
      className={menuOpen ? 'sites-table__row site-row site-row--menu-open' : 'sites-table__row site-row'}
      data-domain={row.domain}
      role="row"
      aria-rowindex={index + 1}
      data-row-index={index}
      // Lines mounted by a scroll appear as they are: a fade there would flicker.
      style={
        position === null
          ? { animation: 'none' }
          : { animationDelay: `${Math.min(position * FADE_STEP_MS, FADE_MAX_DELAY_MS)}ms` }
      }
    >
      <span className="site-row__who" role="cell">
        <span className="site-row__icon" aria-hidden="true">
          <SiteIcon domain={row.domain} />
        </span>
        <span className="site-row__names">
          <span className="site-row__name">
            <span className="row-title">{row.displayName}</span>
            {!known && <span className="site-row__domain"> · {row.domain}</span>}
          </span>
          <span className="row-sub">{rowDetail(row)}</span>
        </span>
      </span>

      <span className="site-row__today" role="cell">
        {row.todaySeconds > 0 ? (
          <span className="col-num">{formatSeconds(row.todaySeconds)}</span>
        ) : (
          <span className="col-num site-row__none">—</span>
        )}
        <span className="row-sub site-row__seen" title={row.lastDate !== '' ? `Last visit: ${row.lastDate}` : undefined}>
          {todaySubLine(row, today)}
        </span>
      </span>

      <div className="site-row__rule" ref={ruleRef} role="cell">
        {row.blockedRow ? (
          <>
            <button
              type="button"
              className={minutesLeft > 0 ? 'pill site-row__blocked site-row__unblocked' : 'pill site-row__blocked'}
              aria-label={minutesLeft > 0 ? `${unblockedText(minutesLeft)}: unblock options` : 'Unblock this site'}
              // Its tooltip would sit over the open menu's first entry.
              title={menuOpen ? undefined : 'Click for unblock options'}
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              onClick={() => onToggleMenu(row.domain)}
            >
              {minutesLeft > 0 ? (
                <>
                  <LockOpen size={12} aria-hidden="true" />
                  {unblockedText(minutesLeft)}
                </>
              ) : (
                <>
                  <Lock size={12} aria-hidden="true" />
                  Blocked
                </>
              )}
              <ChevronDown size={12} aria-hidden="true" />
            </button>
            {menuOpen && (
              <UnblockMenu
                domain={row.domain}
                containerRef={ruleRef}
                onPick={(option) => onUnblock(row.domain, option)}
                onClose={onCloseMenu}
              />
            )}
          </>
        ) : (
          <button
            type="button"
            className="pill pill-quiet site-row__block"
            aria-label="Block this site"
            title="Block this site"
            onClick={() => onBlock(row.domain)}
          >
            <span className="pill-dot site-row__dot" aria-hidden="true" />
            Block
          </button>
        )}
      </div>
    </li>
  );
}
