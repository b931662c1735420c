// The small menu under a blocked site's pill: lift the block for a while, or for good.

import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

import { UNBLOCK_OPTIONS, type UnblockOption } from './rows';

import './UnblockMenu.css';

export interface UnblockMenuProps {
  domain: string;
  /** The pill and the menu together: a press inside it is not "outside". */
  containerRef: RefObject<HTMLElement | null>;
  onPick(option: UnblockOption): void;
  onClose(): void;
}

export function UnblockMenu({ domain, containerRef, onPick, onClose }: UnblockMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    // The pill toggles the menu itself, so a press on it must not close it first.
    const onPress = (e: MouseEvent) => {
      const container = containerRef.current;
      if (!container || !(e.target instanceof Node) || !container.contains(e.target)) onCloseRef.current();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [containerRef]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      // Back to the pill that opened it, so the keyboard user is not dropped to the page top.
      containerRef.current?.querySelector<HTMLElement>('button[aria-haspopup="menu"]')?.focus();
      onClose();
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
    <div ref={menuRef} className="unblock-menu" role="menu" aria-label={`Unblock ${domain}`} onKeyDown={onKeyDown}>
      {UNBLOCK_OPTIONS.map((option) => (
        <button
          key={option.label}
          type="button"
          role="menuitem"
          className={option.kind === 'off' ? 'unblock-menu__item unblock-menu__item--off' : 'unblock-menu__item'}
          onClick={() => onPick(option)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
