// Which page the shell shows. Pages stay mounted once visited; this only picks the visible one.

import { create } from 'zustand';

/**
 * Filled in by the shell's page registry (shell/pages.ts), which lists each page once: the
 * ids come from there, so a page added to it is a valid id here too.
 */
export interface PageRegistry {}

export type PageId = PageRegistry extends { ids: infer Id extends string } ? Id : never;

export interface PageState {
  page: PageId;
  setPage(page: PageId): void;
}

export const usePage = create<PageState>()((set) => ({
  page: 'dashboard',
  setPage: (page) => set({ page }),
}));
