// The desktop shell's file-open dialog (its own plugin command, not a program command).

import { shellBridge } from './bridge';

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenFileDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileDialogFilter[];
}

/**
 * Resolves with the chosen path (a list when `multiple`), or null when the user cancels.
 * Outside the shell there is no dialog: it rejects, and callers say so.
 */
export async function openFileDialog(options: OpenFileDialogOptions): Promise<string | string[] | null> {
  const bridge = shellBridge();
  if (!bridge) throw new Error('[api] the file dialog needs the Quorvel desktop shell');
  const chosen = await bridge.invoke('plugin:dialog|open', { options });
  if (chosen === null || typeof chosen === 'string') return chosen;
  if (Array.isArray(chosen)) return chosen.filter((p): p is string => typeof p === 'string');
  return null;
}
