// The category of a tracked app: a pill that opens a list of the categories beside it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { ChevronDown } from 'lucide-react';

import { CATEGORIES, type Category } from '../../api';
import { categoryLabel, isCategory, LISTBOX_FALLBACK_SIZE, placeListbox } from './rows';

import './CategoryPicker.css';

export const CATEGORY_LISTBOX_ID = 'quorvel-category-listbox';

export interface CategoryPickerProps {
  value: string;
  onChange: (category: Category) => void;
  disabled?: boolean;
}

/** The option marked as current; a stored category the page does not know shows as Other. */
function currentIndex(value: string): number {
  return CATEGORIES.indexOf(isCategory(value) ? value : 'other');
}

export function CategoryPicker({ value, onChange, disabled }: CategoryPickerProps) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const optionRefs = useRef<(HTMLDivElement | null)[]>([]);
  const label = categoryLabel(value);

  const place = useCallback(() => {
    const button = buttonRef.current;
    if (!button) return;
    const list = listRef.current;
    // jsdom and a list not laid out yet measure 0; the usual size stands in then.
    const size =
      list && list.offsetWidth > 0 && list.offsetHeight > 0
        ? { width: list.offsetWidth, height: list.offsetHeight }
        : LISTBOX_FALLBACK_SIZE;
    setPosition(
      placeListbox(button.getBoundingClientRect(), size, { width: window.innerWidth, height: window.innerHeight }),
    );
  }, []);

  const close = useCallback((returnFocus: boolean) => {
    setOpen(false);
    setPosition(null);
    if (returnFocus) buttonRef.current?.focus();
  }, []);

  // Only on opening: a refresh while the list is open must not pull the focus back.
  useLayoutEffect(() => {
    if (!open) return;
    place();
    optionRefs.current[currentIndex(value)]?.focus({ preventScroll: true });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (target && (buttonRef.current?.contains(target) || listRef.current?.contains(target))) return;
      close(false);
    };
    window.addEventListener('resize', place);
    // Any scrolling container moves the button, not only the window.
    window.addEventListener('scroll', place, true);
    document.addEventListener('mousedown', outside);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('mousedown', outside);
    };
  }, [open, place, close]);

  const choose = (category: Category) => {
    close(true);
    onChange(category);
  };

  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const at = optionRefs.current.findIndex((el) => el === document.activeElement);
    const focus = (i: number) => optionRefs.current[Math.max(0, Math.min(CATEGORIES.length - 1, i))]?.focus();
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        focus(at + 1);
        break;
      case 'ArrowUp':
        e.preventDefault();
        focus(at < 0 ? 0 : at - 1);
        break;
      case 'Home':
        e.preventDefault();
        focus(0);
        break;
      case 'End':
        e.preventDefault();
        focus(CATEGORIES.length - 1);
        break;
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        close(true);
        break;
      case 'Tab':
        // From the button, the browser's own Tab then moves on to what follows it.
        close(true);
        break;
      case 'Enter':
      case ' ': {
        e.preventDefault();
        const category = CATEGORIES[at];
        if (category) choose(category);
        break;
      }
    }
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="pill pill-quiet category-picker__button"
        title={`Change category (currently ${label})`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? CATEGORY_LISTBOX_ID : undefined}
        disabled={disabled}
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        {label}
        <ChevronDown size={12} aria-hidden="true" />
      </button>
      {open &&
        createPortal(
          <div
            ref={listRef}
            id={CATEGORY_LISTBOX_ID}
            role="listbox"
            aria-label="Category"
            className="category-picker__list"
            style={{ top: position?.top ?? 0, left: position?.left ?? 0 }}
            onKeyDown={onListKey}
          >
            {CATEGORIES.map((category, i) => {
              const current = i === currentIndex(value);
              return (
                <div
                  key={category}
                  ref={(el) => {
                    optionRefs.current[i] = el;
                  }}
                  role="option"
                  tabIndex={-1}
                  aria-selected={current}
                  className="category-picker__option"
                  onClick={() => choose(category)}
                >
                  <span className={`category-picker__mark${current ? ' on' : ''}`} aria-hidden="true" />
                  {categoryLabel(category)}
                </div>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
