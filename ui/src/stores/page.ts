// Which page the shell shows. Pages stay mounted once visited; this only picks the visible one.

import { create } from 'zustand';

export type PageId = 'dashboard' | 'apps' | 'websites' | 'schedule' | 'insights' | 'settings' | 'profile';

export const PAGE_IDS: readonly PageId[] = ['dashboard', 'apps', 'websites', 'schedule', 'insights', 'settings', 'profile'];

export interface PageState {
  page: PageId;
  setPage(page: PageId): void;
}

export const usePage = create<PageState>()((set) => ({
  page: 'dashboard',
  setPage: (page) => set({ page }),
}));
