// The Websites page's rows and texts, as pure functions of what the backend answered.

import type { BlockedWebsite, BrowserDomainVisit, SiteSummary } from '../../api';
import { fuzzySearch } from '../../lib/fuzzySearch';
import { plural } from '../../lib/format';
import { lookupService, type WebService } from '../../lib/services';
import { formatLimitMinutes } from '../../lib/limitText';

export const RECENT_SITES_LIMIT = 200;

export interface SiteRow {
  key: string;
  domain: string;
  displayName: string;
  todaySeconds: number;
  lastDate: string;
  visitCount: number;
  browserLabel: string;
  blockedRow: BlockedWebsite | null;
  hasTimeData: boolean;
}

export type SiteFilter = 'all' | 'blocked';

export const SITE_FILTERS: readonly { id: SiteFilter; label: string }[] = [
  { id: 'all', label: 'All sites' },
  { id: 'blocked', label: 'On the blocklist' },
];

const lower = (domain: string) => domain.toLowerCase();

function indexByDomain<T extends { domain: string }>(items: readonly T[]): Map<string, T> {
  // A later entry of the same domain replaces an earlier one.
  const map = new Map<string, T>();
  for (const item of items) map.set(lower(item.domain), item);
  return map;
}

/**
 * One row per domain with address-bar time or on the blocklist: the recent sites in the
 * backend's order, then the domains only on the blocklist. Today's history only adds to
 * rows; a domain seen there alone gets none.
 */
export function buildSiteRows(
  sites: readonly SiteSummary[],
  visits: readonly BrowserDomainVisit[],
  blocked: readonly BlockedWebsite[],
): SiteRow[] {
  const summaries = indexByDomain(sites);
  const visitsBy = indexByDomain(visits);
  const blockedBy = indexByDomain(blocked);

  const domains = new Set<string>();
  for (const s of sites) domains.add(lower(s.domain));
  for (const b of blocked) domains.add(lower(b.domain));

  return [...domains].map((domain) => {
    const summary = summaries.get(domain);
    const visit = visitsBy.get(domain);
    return {
      key: domain,
      domain,
      displayName: lookupService(domain)?.name ?? domain,
      todaySeconds: summary?.today_seconds ?? 0,
      lastDate: summary?.last_date ?? '',
      visitCount: visit?.visit_count ?? 0,
      browserLabel: visit?.browser ?? '',
      blockedRow: blockedBy.get(domain) ?? null,
      hasTimeData: summary !== undefined && (summary.today_seconds > 0 || summary.total_seconds > 0),
    };
  });
}

/**
 * The rows the list shows. With a query, the search's order (best match first); without
 * one, rows with time data first, most time today first, then by name.
 */
export function visibleRows(rows: readonly SiteRow[], query: string, filter: SiteFilter): SiteRow[] {
  const found = fuzzySearch(query, rows, { fields: (r) => [r.domain, r.displayName] }).map((r) => r.item);
  const kept = filter === 'blocked' ? found.filter((r) => r.blockedRow !== null) : found;
  if (query.trim() !== '') return kept;
  return kept.sort(
    (a, b) =>
      Number(b.hasTimeData) - Number(a.hasTimeData) ||
      b.todaySeconds - a.todaySeconds ||
      a.displayName.localeCompare(b.displayName),
  );
}

/** The filter chips count over every row, whatever the query. */
export function chipCounts(rows: readonly SiteRow[]): Record<SiteFilter, number> {
  return { all: rows.length, blocked: rows.filter((r) => r.blockedRow !== null).length };
}

/**
 * The page head's eyebrow; "1 domain", not "1 domains". Seen are the domains with address-bar
 * time, the ones the Profile page counts as sites seen; a domain that is only on the
 * blocklist was never seen.
 */
export function eyebrowText(rows: readonly SiteRow[]): string {
  const seen = rows.filter((r) => r.hasTimeData).length;
  const blocked = rows.filter((r) => r.blockedRow !== null).length;
  return `${plural(seen, 'domain')} seen · ${blocked} on the blocklist`;
}

/** Whole minutes from `nowMs` to the next local midnight, rounded, at least 1. */
export function minutesUntilMidnight(nowMs: number): number {
  const now = new Date(nowMs);
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return Math.max(1, Math.round((midnight.getTime() - nowMs) / 60000));
}

function localMidnight(date: string): number {
  const [y = Number.NaN, m = Number.NaN, d = Number.NaN] = date.split('-').map(Number);
  return new Date(y, m - 1, d).getTime();
}

/** Calendar days from `from` to `to` ("YYYY-MM-DD", local); rounded, so a DST day counts as one. */
export function daysBetween(from: string, to: string): number {
  return Math.round((localMidnight(to) - localMidnight(from)) / 86400000);
}

// ---- block and unblock choices ----

export type BlockDurationOption =
  | { kind: 'preset'; minutes: number; label: string }
  | { kind: 'endOfDay'; label: string }
  | { kind: 'permanent'; label: string };

export const BLOCK_DURATION_OPTIONS: readonly BlockDurationOption[] = [
  { kind: 'preset', minutes: 15, label: '15m' },
  { kind: 'preset', minutes: 30, label: '30m' },
  { kind: 'preset', minutes: 60, label: '1h' },
  { kind: 'preset', minutes: 120, label: '2h' },
  { kind: 'preset', minutes: 240, label: '4h' },
  { kind: 'endOfDay', label: 'Until midnight tonight' },
  { kind: 'permanent', label: 'Always' },
];

/** "1h", selected whenever the block dialog opens. */
export const DEFAULT_BLOCK_OPTION = 2;

/** The minutes sent for an option; 0 blocks for good. Midnight is counted from `nowMs`. */
export function optionMinutes(option: BlockDurationOption, nowMs: number): number {
  if (option.kind === 'preset') return option.minutes;
  if (option.kind === 'endOfDay') return minutesUntilMidnight(nowMs);
  return 0;
}

export function blockSummary(option: BlockDurationOption, domain: string): string {
  if (option.kind === 'permanent') return `${domain} stays blocked until you turn the block off.`;
  if (option.kind === 'endOfDay') {
    return `${domain} is blocked right now and comes back at midnight. It does not block again tomorrow.`;
  }
  return `${domain} is blocked right now, and the block lifts itself in ${formatLimitMinutes(option.minutes)}.`;
}

export type UnblockOption = { kind: 'temporary'; minutes: number; label: string } | { kind: 'off'; label: string };

export const UNBLOCK_OPTIONS: readonly UnblockOption[] = [
  { kind: 'temporary', minutes: 5, label: 'For 5 minutes' },
  { kind: 'temporary', minutes: 15, label: 'For 15 minutes' },
  { kind: 'temporary', minutes: 60, label: 'For 1 hour' },
  { kind: 'off', label: 'Turn the block off' },
];

// ---- the texts of one line ----

// Catalogue services drawn with their brand tile rather than the plain service tile.
const BRAND_TILES: Readonly<Record<string, string>> = {
  youtube: 'youtube',
  slack: 'slack',
  spotify: 'spotify',
  discord: 'discord',
  whatsapp: 'whatsapp',
  telegram: 'telegram',
  twitter: 'twitter',
  x: 'twitter',
  github: 'github',
  notion: 'notion',
  figma: 'figma',
  reddit: 'reddit',
  linkedin: 'linkedin',
  google: 'google',
};

/** The brand tile of a catalogue service, when it has one. */
export function serviceBrandKey(service: WebService | null): string | null {
  if (!service) return null;
  const name = service.name.toLowerCase();
  return Object.hasOwn(BRAND_TILES, name) ? (BRAND_TILES[name] ?? null) : null;
}

/** The grey line under the name. */
export function rowDetail(row: SiteRow): string {
  const service = lookupService(row.domain);
  if (service) return `${service.name} — ${service.category.charAt(0).toUpperCase()}${service.category.slice(1)}`;
  if (row.browserLabel !== '') return row.browserLabel;
  return row.hasTimeData ? 'last 7 days' : 'no time data';
}

/** The line under the today figure; `today` is the local date. */
export function todaySubLine(row: SiteRow, today: string): string {
  if (row.todaySeconds > 0) return row.visitCount > 0 ? plural(row.visitCount, 'visit') : 'today';
  if (row.lastDate === '') return 'no data';
  const days = daysBetween(row.lastDate, today);
  if (days <= 0) return 'today';
  if (days === 1) return 'last seen yesterday';
  return `last seen ${days}d ago`;
}
