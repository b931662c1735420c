// How an installed program is recognised and which tracked app stands for it: one rule for
// the Apps page's rows and the pickers, so a program is one row and one choice everywhere.

import type { App, InstalledApp } from '../api';
import { exeBasename } from './exePath';

/** The path part of a `display_icon`: everything before the first "," (the icon index), trimmed. */
export function iconPath(displayIcon: string | null | undefined): string {
  return (displayIcon ?? '').split(',')[0]?.trim() ?? '';
}

const endsInExe = (text: string): boolean => text.trim().toLowerCase().endsWith('.exe');

/**
 * The key under which an installed program's time and tracked app are found. Icon and
 * folder entries name an executable on Windows (".exe") and, for the icon, on POSIX systems
 * (an absolute path such as /usr/bin/gimp; their install locations are folders).
 */
export function installedKey(app: InstalledApp): { key: string; limitable: boolean } {
  const icon = iconPath(app.display_icon);
  if (endsInExe(icon) || icon.startsWith('/')) {
    const key = exeBasename(app.display_icon);
    if (key !== '') return { key, limitable: true };
  }
  if (endsInExe(app.install_location ?? '')) {
    const key = exeBasename(app.install_location);
    if (key !== '') return { key, limitable: true };
  }
  return { key: (app.display_name ?? '').toLowerCase().replace(/[^a-z0-9]/g, ''), limitable: false };
}

/** The path an installed program's key was taken from; the key itself when it names no file. */
export function installedPath(app: InstalledApp, key: string): string {
  const paths = [iconPath(app.display_icon), (app.install_location ?? '').trim()];
  return paths.find((p) => p !== '' && exeBasename(p) === key) ?? key;
}

/**
 * The tracked app a program's time and limit go to, as the monitor finds it: the one stored
 * under the program's whole path, else the oldest stored under its file name. A database may
 * hold both for one program; the page shows the one that applies.
 */
export function trackedLookup(tracked: readonly App[]): (path: string) => App | null {
  const byPath = new Map<string, App>();
  const byName = new Map<string, App>();
  for (const app of [...tracked].sort((a, b) => a.id - b.id)) {
    const path = (app.bundle_id ?? '').toLowerCase();
    if (!byPath.has(path)) byPath.set(path, app);
    const name = exeBasename(app.bundle_id);
    if (name !== '' && !byName.has(name)) byName.set(name, app);
  }
  return (path) => byPath.get(path.toLowerCase()) ?? byName.get(exeBasename(path)) ?? null;
}

/**
 * Where to look for a program's own icon: the icon path, then the icon's file name in the
 * install folder, joined the way that folder is written.
 */
export function iconCandidates(app: InstalledApp): string[] {
  const icon = iconPath(app.display_icon);
  const folder = (app.install_location ?? '').trim().replace(/[\\/]+$/, '');
  const fileName = icon.slice(Math.max(icon.lastIndexOf('/'), icon.lastIndexOf('\\')) + 1);
  const candidates = icon !== '' ? [icon] : [];
  if (folder !== '' && fileName !== '') candidates.push(`${folder}${folder.includes('/') ? '/' : '\\'}${fileName}`);
  return candidates;
}
