// The programs a picker offers: the installed ones Quorvel can recognise and the tracked ones
// none of them stands for, each once. An installed program that is not tracked yet is picked
// by its key and becomes a tracked app (for its id) when the form that picked it is saved.

import { addManualApp, type App, type InstalledApp } from '../api';
import { exeBasename } from '../lib/exePath';
import { installedKey, installedPath, trackedLookup } from '../lib/programs';

export interface ProgramChoice {
  key: string;
  name: string;
  /** The tracked app's id; null for an installed program not tracked yet. */
  appId: number | null;
  /** What `add_manual_app` stores for an untracked one. */
  path: string;
  /** What its icon is drawn from. */
  icon: InstalledApp;
}

/** An untracked program picked in a form, tracked when the form is saved. */
export interface NewProgram {
  key: string;
  path: string;
  name: string;
}

/** What a form has picked: tracked apps by id, untracked programs by key. */
export interface ProgramPicks {
  appIds: readonly number[];
  newPrograms: readonly NewProgram[];
}

/** Installed programs Quorvel can recognise, then the tracked ones none of them stands for; by name. */
export function programChoices(installed: readonly InstalledApp[], tracked: readonly App[]): ProgramChoice[] {
  const trackedFor = trackedLookup(tracked);
  const choices: ProgramChoice[] = [];
  const keys = new Set<string>();
  const taken = new Set<number>();
  for (const program of installed) {
    if (program.kind !== 'app') continue;
    const { key, limitable } = installedKey(program);
    // One known only by its name matches no running program, so blocking it could never work.
    if (!limitable) continue;
    const path = installedPath(program, key);
    // Two entries for one program (a desktop entry per action, say) are one choice.
    if (keys.has(key)) continue;
    keys.add(key);
    const app = trackedFor(path);
    if (app) taken.add(app.id);
    choices.push({
      key,
      name: app?.display_name || program.display_name,
      appId: app?.id ?? null,
      path,
      icon: program,
    });
  }
  for (const app of tracked) {
    if (taken.has(app.id)) continue;
    taken.add(app.id);
    choices.push({
      key: `app:${app.id}`,
      name: app.display_name || exeBasename(app.bundle_id),
      appId: app.id,
      path: app.bundle_id,
      icon: { display_name: app.display_name, publisher: '', install_location: app.bundle_id, display_icon: app.bundle_id, kind: 'app' },
    });
  }
  return choices.sort((a, b) => a.name.localeCompare(b.name));
}

/** The choices whose name holds the text, ignoring case and the spaces around it. */
export function matchingChoices(choices: readonly ProgramChoice[], query: string): ProgramChoice[] {
  const needle = query.trim().toLowerCase();
  return needle === '' ? [...choices] : choices.filter((c) => c.name.toLowerCase().includes(needle));
}

export function isPicked(picks: ProgramPicks, choice: ProgramChoice): boolean {
  return choice.appId !== null ? picks.appIds.includes(choice.appId) : picks.newPrograms.some((p) => p.key === choice.key);
}

/** Picks or unpicks the choice; a new pick goes at the end, so the order of picking is kept. */
export function togglePick<F extends ProgramPicks>(picks: F, choice: ProgramChoice): F {
  const on = isPicked(picks, choice);
  if (choice.appId !== null) {
    const id = choice.appId;
    return { ...picks, appIds: on ? picks.appIds.filter((x) => x !== id) : [...picks.appIds, id] };
  }
  return {
    ...picks,
    newPrograms: on
      ? picks.newPrograms.filter((p) => p.key !== choice.key)
      : [...picks.newPrograms, { key: choice.key, path: choice.path, name: choice.name }],
  };
}

/** A program that could not be tracked, and the backend's reason. */
export class TrackProgramError extends Error {
  constructor(
    readonly program: NewProgram,
    readonly reason: unknown,
  ) {
    super(`Could not add ${program.name}`);
    this.name = 'TrackProgramError';
  }
}

/**
 * Tracks each picked program in turn and tells `onTracked` of each at once, so the form can
 * move it to its ids and a retry after a failure adds none twice. Rejects with a
 * TrackProgramError at the first one refused. Answers the new ids in order.
 */
export async function trackPrograms(
  programs: readonly NewProgram[],
  onTracked: (program: NewProgram, app: App | null) => void,
): Promise<number[]> {
  const ids: number[] = [];
  for (const program of programs) {
    let app: App | null;
    try {
      app = await addManualApp(program.path.toLowerCase(), program.name);
    } catch (reason) {
      throw new TrackProgramError(program, reason);
    }
    if (app) ids.push(app.id);
    onTracked(program, app);
  }
  return ids;
}
