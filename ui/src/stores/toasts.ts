// The short messages in the corner of the window, drawn by the shell's toast stack.

import { create } from 'zustand';

import { isDndActive } from './dnd';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';

export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  body?: string;
  /** 0 = stays until dismissed. */
  durationMs: number;
}

export interface ToastInput {
  kind: ToastKind;
  title: string;
  body?: string;
  durationMs?: number;
  /** Shown while do-not-disturb drops the page's own notices (the desktop's notices stand in). */
  evenInDnd?: boolean;
}

export interface ToastsState {
  toasts: Toast[];
  /** The new toast's id, or '' when do-not-disturb dropped it. */
  push(toast: ToastInput): string;
  dismiss(id: string): void;
  clear(): void;
}

const DEFAULT_DURATION_MS = 4000;
const ERROR_DURATION_MS = 6000;

// Counts over the page's life so two toasts in the same millisecond still differ.
let seq = 0;

export const useToasts = create<ToastsState>()((set) => ({
  toasts: [],

  push({ kind, title, body, durationMs = DEFAULT_DURATION_MS, evenInDnd = false }) {
    if (kind !== 'error' && !evenInDnd && isDndActive()) return '';
    seq += 1;
    const id = `t_${Date.now()}_${seq}`;
    const toast: Toast = { id, kind, title, durationMs };
    if (body !== undefined) toast.body = body;
    set((s) => ({ toasts: [...s.toasts, toast] }));
    if (durationMs > 0) setTimeout(() => useToasts.getState().dismiss(id), durationMs);
    return id;
  },

  dismiss(id) {
    set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s));
  },

  clear() {
    set({ toasts: [] });
  },
}));

const pushKind = (kind: ToastKind) => (title: string, body?: string, durationMs?: number) =>
  useToasts.getState().push({ kind, title, body, durationMs });

export const toast = {
  success: pushKind('success'),
  error: (title: string, body?: string, durationMs: number = ERROR_DURATION_MS) =>
    useToasts.getState().push({ kind: 'error', title, body, durationMs }),
  info: pushKind('info'),
  warning: pushKind('warning'),
};
