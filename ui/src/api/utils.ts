import { getExtensionStatus } from './commands';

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
