// A program's icon: a brand's tile for the programs we know, else the program's own icon as
// the backend draws it, with its letter tile until (and unless) that arrives.

import { useEffect } from 'react';

import { letterTileDataUrl, type InstalledApp } from '../api';
import { useExeIcon } from '../lib/exePath';
import { iconCandidates, iconPath } from '../lib/programs';
import { BrandIcon, brandKeyForName, brandKeyForPath } from './BrandIcon';

import './AppIcon.css';

// Each program's icon as last drawn, by its candidate paths: a list opened again shows it at
// once, not its letter tile until the backend answers.
const drawnIcons = new Map<string, string>();
const DRAWN_ICONS_MAX = 512;

function rememberIcon(key: string, url: string): void {
  drawnIcons.delete(key);
  drawnIcons.set(key, url);
  if (drawnIcons.size > DRAWN_ICONS_MAX) drawnIcons.delete(drawnIcons.keys().next().value as string);
}

function ExeIcon({ app, size }: { app: InstalledApp; size: number }) {
  const candidates = iconCandidates(app);
  const key = candidates.join('|');
  const url = useExeIcon(candidates, app.display_name);
  const drawn = url !== letterTileDataUrl(app.display_name);
  useEffect(() => {
    if (drawn && key !== '') rememberIcon(key, url);
  }, [drawn, key, url]);
  const src = drawn ? url : (drawnIcons.get(key) ?? url);
  return <img className="app-icon" src={src} alt="" width={size} height={size} style={{ borderRadius: size * 0.28 }} />;
}

export function AppIcon({ app, size = 32 }: { app: InstalledApp; size?: number }) {
  const brand = brandKeyForName(app.display_name) ?? brandKeyForPath(iconPath(app.display_icon));
  if (brand) return <BrandIcon brand={brand} size={size} aria-label={app.display_name} />;
  return <ExeIcon app={app} size={size} />;
}
