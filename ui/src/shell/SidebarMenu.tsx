// The menu at the foot of the sidebar: the keyboard shortcuts and quitting the program.
// It opens upwards from its button, drawn in the body so the narrow sidebar does not cut it.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { EllipsisVertical, Keyboard, Power } from 'lucide-react';

import { CONFIRM_QUIT_EVENT } from './QuitDialog';
import { SHOW_SHORTCUTS_EVENT } from './ShortcutsDialog';

import './SidebarMenu.css';

const ITEMS = [
  { id: 'shortcuts', label: 'Keyboard shortcuts', keys: ['Ctrl', '/'], icon: Keyboard, event: SHOW_SHORTCUTS_EVENT },
  { id: 'quit', label: 'Quit Quorvel…', keys: ['Ctrl', 'Q'], icon: Power, event: CONFIRM_QUIT_EVENT },
] as const;

interface Place {
  left: number;
  bottom: number;
}

export function SidebarMenu() {
  // Where the open menu stands: upwards from the button, its left edge with the button's.
  const [place, setPlace] = useState<Place | null>(null);
  const open = place !== null;
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const setOpen = (wanted: boolean) => {
    const rect = buttonRef.current?.getBoundingClientRect();
    setPlace(wanted && rect ? { left: Math.max(8, rect.left), bottom: window.innerHeight - rect.top + 6 } : null);
  };

  useEffect(() => {
    if (!open) return;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    // The button toggles the menu itself, so a press on it must not close it first.
    const onPress = (e: MouseEvent) => {
      const target = e.target instanceof Node ? e.target : null;
      if (menuRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      setPlace(null);
    };
    const onResize = () => setPlace(null);
    document.addEventListener('mousedown', onPress);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  const pick = (event: string) => {
    setOpen(false);
    window.dispatchEvent(new Event(event));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      // Back to the button, so a keyboard user is not dropped to the top of the page.
      buttonRef.current?.focus();
      setOpen(false);
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    items[(at + step + items.length) % items.length]?.focus();
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="icon-btn focus-ring sidebar-menu__button"
        aria-label="Menu"
        title="Menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <EllipsisVertical size={16} aria-hidden="true" />
      </button>
      {place &&
        createPortal(
          <div
            ref={menuRef}
            className="sidebar-menu"
            role="menu"
            aria-label="Quorvel"
            style={{ left: place.left, bottom: place.bottom }}
            onKeyDown={onKeyDown}
          >
            {ITEMS.map(({ id, label, keys, icon: Icon, event }) => (
              <button
                key={id}
                type="button"
                role="menuitem"
                className={id === 'quit' ? 'sidebar-menu__item sidebar-menu__item--quit' : 'sidebar-menu__item'}
                onClick={() => pick(event)}
              >
                <Icon size={15} aria-hidden="true" />
                <span className="sidebar-menu__label">{label}</span>
                <span className="sidebar-menu__keys" aria-hidden="true">
                  {keys.join('+')}
                </span>
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
