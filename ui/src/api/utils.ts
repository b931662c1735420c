import { getExtensionSetup, getExtensionStatus } from './commands';
import type { BrowserId, BrowserSetup, ExtensionBrowser, ExtensionLink, ExtensionSetup } from './types';

export interface HeartbeatStatus {
  fresh: boolean;
  /** The backend's value: ms since the Unix epoch, 0 when the extension never reported (null outside the shell). */
  lastHeartbeatAt: number | null;
  /** ms since that heartbeat, or -1 when there was none. */
  ageMs: number;
}

export async function isExtensionHeartbeatFresh(maxAgeMs = 60000): Promise<HeartbeatStatus> {
  const last = await getExtensionStatus();
  if (!last) return { fresh: false, lastHeartbeatAt: last, ageMs: -1 };
  const ageMs = Date.now() - last;
  return { fresh: ageMs <= maxAgeMs, lastHeartbeatAt: last, ageMs };
}

/** How long the latest request stands for the link as it is now. */
export const LINK_RECENT_MS = 3 * 60_000;

/**
 * verified: a request with the native host's key came lately; unverified: only keyless reads
 * did, so the extension could not tell this program from another one on the port; none: neither.
 */
export type ExtensionLinkState = 'verified' | 'unverified' | 'none';

export function extensionLinkState(link: ExtensionLink | null | undefined, now = Date.now()): ExtensionLinkState {
  if (!link) return 'none';
  const recent = (at: number) => at > 0 && now - at <= LINK_RECENT_MS;
  if (recent(link.verified_at)) return 'verified';
  if (recent(link.unverified_at)) return 'unverified';
  return 'none';
}

const BROWSER_IDS: readonly BrowserId[] = ['firefox', 'chromium', 'chrome', 'brave', 'edge', 'vivaldi'];
const FAMILIES: readonly ExtensionBrowser[] = ['firefox', 'chromium'];

const isOneOf = <T extends string>(known: readonly T[], value: unknown): value is T =>
  (known as readonly unknown[]).includes(value);
const timeOrZero = (value: unknown): number => (typeof value === 'number' && value > 0 ? value : 0);

/**
 * The backend's answer, with what this page cannot show left out (a browser it does not know).
 * null outside the shell or for an answer of another shape; rejects as the command does.
 */
export async function readExtensionSetup(): Promise<ExtensionSetup | null> {
  const answer: unknown = await getExtensionSetup();
  if (typeof answer !== 'object' || answer === null) return null;
  const {
    link,
    browsers,
    installed_for: installedFor,
  } = answer as { link?: Partial<Record<keyof ExtensionLink, unknown>>; browsers?: unknown; installed_for?: unknown };
  if (!Array.isArray(browsers)) return null;
  return {
    ...(Array.isArray(installedFor) ? { installed_for: BROWSER_IDS.filter((id) => installedFor.includes(id)) } : {}),
    link: {
      verified_at: timeOrZero(link?.verified_at),
      unverified_at: timeOrZero(link?.unverified_at),
      needs_access: Array.isArray(link?.needs_access)
        ? FAMILIES.filter((family) => (link.needs_access as unknown[]).includes(family))
        : [],
    },
    browsers: browsers
      .filter((b): b is Record<keyof BrowserSetup, unknown> => typeof b === 'object' && b !== null)
      .filter((b) => isOneOf(BROWSER_IDS, b.id))
      .map((b) => ({
        id: b.id as BrowserId,
        name: typeof b.name === 'string' && b.name !== '' ? b.name : String(b.id),
        found: b.found === true,
        system_install: b.system_install === true,
        native_host: b.native_host === true,
      })),
  };
}

const TILE_PALETTE = [
  '#5b6ee8',
  '#3d4eb8',
  '#f08273',
  '#f5a524',
  '#7ab87a',
  '#e8b85b',
  '#9b6ee8',
  '#6ec3e8',
  '#e87a7a',
  '#73c2a0',
  '#b48ee8',
  '#5b8de8',
] as const;

const letterTiles = new Map<string, string>();

function tileLetter(name: string): string {
  const match = /[A-Za-z0-9]/.exec(name);
  return match ? match[0].toUpperCase() : '?';
}

// djb2 with xor over UTF-16 code units, kept in signed 32 bits, so a name always gets the same colour.
function tileColour(name: string): string {
  let h = 5381;
  for (let i = 0; i < name.length; i++) h = Math.imul(h, 33) ^ name.charCodeAt(i);
  return TILE_PALETTE[Math.abs(h) % TILE_PALETTE.length] as string;
}

/** A 64 × 64 rounded tile with the name's first letter, for programs without an icon. */
export function letterTileDataUrl(name: string): string {
  const cached = letterTiles.get(name);
  if (cached !== undefined) return cached;
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">' +
    `<rect width="64" height="64" rx="14" ry="14" fill="${tileColour(name)}"/>` +
    '<text x="32" y="42" text-anchor="middle" font-family="Inter,system-ui,sans-serif" ' +
    `font-size="28" font-weight="600" fill="#ffffff">${tileLetter(name)}</text>` +
    '</svg>';
  // The document is ASCII by construction, so btoa takes it as it is.
  const url = `data:image/svg+xml;base64,${btoa(svg)}`;
  letterTiles.set(name, url);
  return url;
}
