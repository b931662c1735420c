// The collapsible navigation column: logo, page buttons, start-focus button, the user and the
// menu beside it (shortcuts, quit).

import { Focus, PanelLeftClose, PanelLeftOpen } from 'lucide-react';

import type { FocusProfile } from '../api';
import { focusSessionLabel } from '../stores/focusPresets';
import { useFocusSession } from '../stores/focusSession';
import { useOnboarding } from '../stores/onboarding';
import { usePage, type PageId } from '../stores/page';
import { NAV_ITEMS, preloadCharts, preloadPage } from './pages';
import { SidebarMenu } from './SidebarMenu';

import './Sidebar.css';

export interface SidebarProps {
  collapsed: boolean;
  onToggleCollapsed: () => void;
  /** The most recently used focus profile, if any, as listed when the shell mounted. */
  firstProfile: FocusProfile | null;
  /** The default focus length in minutes. */
  defaultMinutes: number;
}

function warm(id: PageId): void {
  void preloadPage(id);
  if (id === 'insights') void preloadCharts();
}

function StartFocusButton({ collapsed, firstProfile, defaultMinutes }: Omit<SidebarProps, 'onToggleCollapsed'>) {
  const active = useFocusSession((s) => s.active);

  const minutes = firstProfile ? firstProfile.duration_minutes : defaultMinutes;
  const label = firstProfile ? `Start ${firstProfile.name}` : `Start ${defaultMinutes}-minute focus`;
  const tooltip = firstProfile
    ? `Start ${firstProfile.name} (${firstProfile.duration_minutes} min)`
    : `Start a ${defaultMinutes}-minute focus session`;

  const onClick = () => {
    const session = useFocusSession.getState();
    if (firstProfile) {
      const { id, mode, duration_minutes, break_minutes, cycles } = firstProfile;
      void session.startWithProfile({ id, mode, duration_minutes, break_minutes, cycles });
    } else {
      void session.start(defaultMinutes * 60, focusSessionLabel(defaultMinutes));
    }
  };

  return (
    <div className="sidebar__start">
      <button
        type="button"
        className="sidebar__start-btn focus-ring"
        disabled={active}
        onClick={onClick}
        title={collapsed ? tooltip : undefined}
        aria-label={collapsed ? tooltip : undefined}
      >
        <Focus size={16} aria-hidden="true" />
        {!collapsed && <span className="sidebar__start-label">{label}</span>}
      </button>
      {!collapsed && <p className="sidebar__start-hint">{minutes}-minute session. You can always come back.</p>}
    </div>
  );
}

export function Sidebar({ collapsed, onToggleCollapsed, firstProfile, defaultMinutes }: SidebarProps) {
  const page = usePage((s) => s.page);
  const setPage = usePage((s) => s.setPage);
  const userName = useOnboarding((s) => s.name).trim();

  const toggleLabel = collapsed ? 'Expand sidebar' : 'Collapse sidebar';
  const ToggleIcon = collapsed ? PanelLeftOpen : PanelLeftClose;
  const displayName = userName || 'Account';

  return (
    <aside
      className={collapsed ? 'sidebar sidebar--collapsed' : 'sidebar'}
      aria-label="Primary navigation"
      data-collapsed={collapsed}
    >
      <div className="sidebar__head">
        <div className="brand-mark" aria-hidden="true">
          <Focus size={16} />
        </div>
        {!collapsed && <span className="sidebar__name">Quorvel</span>}
        <button
          type="button"
          className="icon-btn focus-ring"
          onClick={onToggleCollapsed}
          aria-label={toggleLabel}
          title={toggleLabel}
        >
          <ToggleIcon size={16} aria-hidden="true" />
        </button>
      </div>

      <nav className="sidebar__nav">
        {NAV_ITEMS.map(({ id, label, icon: Icon }) => {
          const current = id === page;
          return (
            <button
              key={id}
              type="button"
              className={current ? 'sidebar__item sidebar__item--current focus-ring' : 'sidebar__item focus-ring'}
              aria-current={current ? 'page' : undefined}
              aria-label={collapsed ? label : undefined}
              title={collapsed ? label : undefined}
              onClick={() => setPage(id)}
              onPointerEnter={() => warm(id)}
              onFocus={() => warm(id)}
            >
              <Icon size={18} strokeWidth={current ? 2 : 1.6} aria-hidden="true" />
              {!collapsed && <span className="sidebar__item-label">{label}</span>}
            </button>
          );
        })}
      </nav>

      <div className="sidebar__foot">
        <StartFocusButton collapsed={collapsed} firstProfile={firstProfile} defaultMinutes={defaultMinutes} />
        <div className="sidebar__user-row">
          <button
            type="button"
            className={page === 'profile' ? 'sidebar__user sidebar__user--current focus-ring' : 'sidebar__user focus-ring'}
            aria-current={page === 'profile' ? 'page' : undefined}
            aria-label={collapsed ? displayName : undefined}
            title={collapsed ? displayName : undefined}
            onClick={() => setPage('profile')}
            onPointerEnter={() => warm('profile')}
            onFocus={() => warm('profile')}
          >
            <span className="sidebar__avatar" aria-hidden="true">
              {(Array.from(userName)[0] ?? 'A').toUpperCase()}
            </span>
            {!collapsed && (
              <span className="sidebar__user-text">
                <span className="sidebar__user-name">{displayName}</span>
                <span className="sidebar__user-sub">Quorvel user</span>
              </span>
            )}
          </button>
          <SidebarMenu />
        </div>
      </div>
    </aside>
  );
}
