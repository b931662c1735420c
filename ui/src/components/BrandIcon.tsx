// A coloured tile with a brand's mark, for known apps and websites.

import { createElement, isValidElement, type ComponentType, type CSSProperties, type ReactNode } from 'react';

import { GLYPHS, type Glyph } from './brandGlyphs';

import './BrandIcon.css';

export interface Brand {
  key: string;
  /** Tile background. */
  color: string;
  glyph: Glyph;
}

function brand(key: string, color: string, glyph: Glyph): Brand {
  return { key, color, glyph };
}

export const BRANDS = {
  vscode: brand('vscode', '#007ACC', GLYPHS.vscode),
  slack: brand('slack', '#4A154B', GLYPHS.slack),
  youtube: brand('youtube', '#FF0000', GLYPHS.youtube),
  notion: brand('notion', '#000000', GLYPHS.notion),
  figma: brand('figma', '#F24E1E', GLYPHS.figma),
  spotify: brand('spotify', '#1DB954', GLYPHS.spotify),
  discord: brand('discord', '#5865F2', GLYPHS.discord),
  whatsapp: brand('whatsapp', '#25D366', GLYPHS.whatsapp),
  telegram: brand('telegram', '#26A5E4', GLYPHS.telegram),
  twitter: brand('twitter', '#000000', GLYPHS.twitter),
  github: brand('github', '#181717', GLYPHS.github),
  anthropic: brand('anthropic', '#D97757', GLYPHS.anthropic),
  reddit: brand('reddit', '#FF4500', GLYPHS.reddit),
  hackernews: brand('hackernews', '#FF6600', GLYPHS.hackernews),
  linkedin: brand('linkedin', '#0A66C2', GLYPHS.linkedin),
  google: brand('google', '#4285F4', GLYPHS.google),
  instagram: brand('instagram', '#E4405F', GLYPHS.instagram),
  facebook: brand('facebook', '#1877F2', GLYPHS.facebook),
  tiktok: brand('tiktok', '#000000', GLYPHS.tiktok),
  'youtube-music': brand('youtube-music', '#FF0000', GLYPHS.youtubeMusic),
  pinterest: brand('pinterest', '#E60023', GLYPHS.pinterest),
  netflix: brand('netflix', '#E50914', GLYPHS.netflix),
  amazon: brand('amazon', '#FF9900', GLYPHS.amazon),
  microsoft: brand('microsoft', '#5E5E5E', GLYPHS.microsoft),
  apple: brand('apple', '#000000', GLYPHS.apple),
  chrome: brand('chrome', '#4285F4', GLYPHS.chrome),
  firefox: brand('firefox', '#FF7139', GLYPHS.firefox),
  edge: brand('edge', '#0078D4', GLYPHS.edge),
  safari: brand('safari', '#1B88CA', GLYPHS.safari),
  steam: brand('steam', '#171A21', GLYPHS.steam),
  mongodb: brand('mongodb', '#47A248', GLYPHS.mongodb),
  docker: brand('docker', '#2496ED', GLYPHS.docker),
  python: brand('python', '#3776AB', GLYPHS.python),
  sublime: brand('sublime', '#FF9800', GLYPHS.sublime),
  obsidian: brand('obsidian', '#7C3AED', GLYPHS.obsidian),
  notepad: brand('notepad', '#5E5E5E', GLYPHS.notepad),
  calc: brand('calc', '#5E5E5E', GLYPHS.calc),
  explorer: brand('explorer', '#0078D4', GLYPHS.explorer),
  terminal: brand('terminal', '#4D4D4D', GLYPHS.terminal),
  moysklad: brand('moysklad', '#1A73E8', GLYPHS.moysklad),
} satisfies Record<string, Brand>;

export type BrandKey = keyof typeof BRANDS;

// Each matched against the whole normalised name; the first match wins, so the order matters.
const NAME_RULES: readonly (readonly [RegExp, BrandKey])[] = [
  [/^(visual studio code|vscode|vs code|code)$/, 'vscode'],
  [/^slack$/, 'slack'],
  [/^youtube(\s+music)?$/, 'youtube'],
  [/^notion$/, 'notion'],
  [/^figma$/, 'figma'],
  [/^spotify$/, 'spotify'],
  [/^discord$/, 'discord'],
  [/^whatsapp$/, 'whatsapp'],
  [/^telegram(\s+desktop)?$/, 'telegram'],
  [/^(twitter|x)$/, 'twitter'],
  [/^github(\s+desktop)?$/, 'github'],
  [/^(claude|anthropic)$/, 'anthropic'],
  [/^reddit$/, 'reddit'],
  [/^linkedin$/, 'linkedin'],
  [/^google(\s+(chrome|drive|docs|sheets|slides|meet))?$/, 'google'],
  [/^microsoft\s+edge$/, 'edge'],
  [/^microsoft\s+office$/, 'microsoft'],
  [/^microsoft\s+teams$/, 'microsoft'],
  [/^microsoft\s+(word|excel|powerpoint)$/, 'microsoft'],
  [/^instagram$/, 'instagram'],
  [/^facebook$/, 'facebook'],
  [/^tiktok$/, 'tiktok'],
  [/^pinterest$/, 'pinterest'],
  [/^netflix$/, 'netflix'],
  [/^amazon(\s+(prime|shopping))?$/, 'amazon'],
  [/^apple(\s+(music|tv|maps))?$/, 'apple'],
  [/^(chrome|google chrome|chromium)$/, 'chrome'],
  [/^firefox$/, 'firefox'],
  [/^(msedge|edge)$/, 'edge'],
  [/^safari$/, 'safari'],
  [/^steam$/, 'steam'],
  [/^mongodb(\s+compass)?$/, 'mongodb'],
  [/^docker(\s+desktop)?$/, 'docker'],
  [/^python$/, 'python'],
  [/^sublime(\s+text)?$/, 'sublime'],
  [/^obsidian$/, 'obsidian'],
  [/^(notepad|wordpad)$/, 'notepad'],
  [/^(calc|calculator)$/, 'calc'],
  [/^(file explorer|explorer|windows explorer)$/, 'explorer'],
  [/^(terminal|windows terminal|wt)$/, 'terminal'],
];

// The brands' own web hosts, matched against the whole host.
const HOST_RULES: readonly (readonly [RegExp, BrandKey])[] = [
  [/^code\.visualstudio\.com$/, 'vscode'],
  [/^(www\.)?slack\.com$/, 'slack'],
  [/^(www\.)?youtube\.com$/, 'youtube'],
  [/^music\.youtube\.com$/, 'youtube-music'],
  [/^(www\.)?notion\.(so|com)$/, 'notion'],
  [/^(www\.)?figma\.com$/, 'figma'],
  [/^(www\.)?spotify\.com$/, 'spotify'],
  [/^open\.spotify\.com$/, 'spotify'],
  [/^(www\.)?discord\.com$/, 'discord'],
  [/^(www\.|web\.)?whatsapp\.com$/, 'whatsapp'],
  [/^(www\.)?telegram\.org$/, 'telegram'],
  [/^web\.telegram\.org$/, 'telegram'],
  [/^(www\.)?(twitter|x)\.com$/, 'twitter'],
  [/^(www\.)?github\.com$/, 'github'],
  [/^(www\.)?(anthropic\.com|claude\.ai)$/, 'anthropic'],
  [/^(www\.)?reddit\.com$/, 'reddit'],
  [/^news\.ycombinator\.com$/, 'hackernews'],
  [/^(www\.)?linkedin\.com$/, 'linkedin'],
  [/^(www\.)?google\.com$/, 'google'],
  [/^(www\.)?instagram\.com$/, 'instagram'],
  [/^(www\.)?facebook\.com$/, 'facebook'],
  [/^(www\.)?tiktok\.com$/, 'tiktok'],
  [/^(www\.)?pinterest\.com$/, 'pinterest'],
  [/^(www\.)?netflix\.com$/, 'netflix'],
  [/^(www\.)?amazon\.com$/, 'amazon'],
  [/^(www\.)?microsoft\.com$/, 'microsoft'],
  [/^(www\.)?apple\.com$/, 'apple'],
  [/^(www\.)?moysklad\.ru$/, 'moysklad'],
  [/^online\.moysklad\.ru$/, 'moysklad'],
];

/**
 * A program name reduced to what identifies it: lower case, without parts in brackets,
 * a trailing " - edition" part or ".exe".
 */
export function normalizeAppName(name: string | null | undefined): string {
  return (name ?? '')
    .toLowerCase()
    .replace(/\s*\([^)]*\)\s*/g, ' ')
    .replace(/\s*-[^-]*$/, ' ')
    .replace(/\.exe$/, '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function brandKeyForName(name: string | null | undefined): BrandKey | null {
  const normalized = normalizeAppName(name);
  if (normalized === '') return null;
  for (const [pattern, key] of NAME_RULES) if (pattern.test(normalized)) return key;
  return null;
}

/** As `brandKeyForName`, on the file name of a path. */
export function brandKeyForPath(path: string | null | undefined): BrandKey | null {
  if (!path) return null;
  const slash = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return brandKeyForName(path.slice(slash + 1));
}

function isBrandKey(key: string): key is BrandKey {
  return Object.hasOwn(BRANDS, key);
}

export function brandByKey(key: string | null | undefined): Brand | null {
  const k = (key ?? '').toLowerCase().trim();
  if (k === 'x') return BRANDS.twitter;
  return isBrandKey(k) ? BRANDS[k] : null;
}

export function brandForDomain(host: string | null | undefined): Brand | null {
  const h = (host ?? '').toLowerCase().trim();
  if (h === '') return null;
  for (const [pattern, key] of HOST_RULES) if (pattern.test(h)) return BRANDS[key];
  return null;
}

/** A glyph: shapes in a 24 × 24 box, or a component that draws them (a whole svg works too). */
export type BrandGlyphInput = Glyph | ComponentType<Record<string, never>>;

export interface BrandIconProps {
  brand?: string | null;
  domain?: string | null;
  /** A file name or a path. */
  basename?: string | null;
  /** Overrides the brand's colour. */
  color?: string;
  /** A glyph of the caller's; no brand is looked up then. */
  icon?: BrandGlyphInput;
  size?: number;
  'aria-label'?: string;
  className?: string;
  /** Written on the tile when there is no glyph. */
  label?: string;
}

function renderGlyph(icon: BrandGlyphInput): ReactNode {
  if (typeof icon === 'function') return createElement(icon);
  // memo and forwardRef components are objects; elements are objects too, but valid elements.
  if (typeof icon === 'object' && icon !== null && !isValidElement(icon) && '$$typeof' in icon) {
    return createElement(icon as unknown as ComponentType);
  }
  return icon as ReactNode;
}

function resolveBrand(props: BrandIconProps): Brand | null {
  if (props.icon !== undefined && props.icon !== null) return null;
  return (
    brandByKey(props.brand) ?? brandForDomain(props.domain) ?? brandByKey(brandKeyForPath(props.basename)) ?? null
  );
}

export function BrandIcon(props: BrandIconProps) {
  const { size = 32, className, label } = props;
  const found = resolveBrand(props);
  const background = props.color ?? found?.color ?? 'var(--surface-2)';
  const glyph = props.icon ?? found?.glyph;
  const name = props['aria-label'] || props.brand || props.domain || props.basename || 'Brand';

  const style: CSSProperties = { width: size, height: size, background };
  const hasGlyph = glyph !== undefined && glyph !== null && glyph !== false;

  return (
    <span role="img" aria-label={name} className={className ? `brand-icon ${className}` : 'brand-icon'} style={style}>
      {hasGlyph ? (
        <svg
          className="brand-icon__glyph"
          viewBox="0 0 24 24"
          width={size * 0.6}
          height={size * 0.6}
          fill="currentColor"
          aria-hidden="true"
          focusable="false"
        >
          {renderGlyph(glyph)}
        </svg>
      ) : label ? (
        <span className="brand-icon__label" style={{ fontSize: size / 2 }} aria-hidden="true">
          {label}
        </span>
      ) : null}
    </span>
  );
}
