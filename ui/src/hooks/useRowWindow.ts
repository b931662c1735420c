// Long lists mount only the rows near the part of the page on screen; the rest stand in as
// padding of the list, so the page scrolls as if every row were there. The page scrolls as a
// whole (the page host's layer), so the window follows that scroller, not the list.
//
// The keyboard keeps working: a row that takes the focus widens the window to its neighbours
// before the next key, so Tab walks on into rows not mounted yet, and the focused row stays
// mounted while the page scrolls away from it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type FocusEvent, type RefObject } from 'react';

import { useHeldBox } from './usePageWeight';

/** Rows mounted above and below the ones on screen. */
export const OVERSCAN_ROWS = 8;
/** Lists up to this long are mounted whole: their rows cost less than the bookkeeping. */
export const WHOLE_LIST_ROWS = 40;
/** Rows mounted before the first measurement: enough to fill a tall window. */
export const FIRST_WINDOW_ROWS = 24;
/** The window moves in steps of this many rows, so a slow scroll renders now and then. */
const STEP_ROWS = 4;

export interface RowRange {
  /** The first row mounted. */
  start: number;
  /** One past the last row mounted. */
  end: number;
}

export interface Viewport {
  /** The list's top, in the scroller's content (pixels from the top of what scrolls). */
  listTop: number;
  /** The scroller's scroll position and its visible height. */
  scrollTop: number;
  height: number;
}

/**
 * The rows to mount for a list of `count` rows of `rowHeight` pixels seen through `view`,
 * with `overscan` rows either side, the edges rounded out to steps so small scrolls keep it.
 */
export function rowRange(count: number, rowHeight: number, view: Viewport, overscan = OVERSCAN_ROWS): RowRange {
  if (count <= 0) return { start: 0, end: 0 };
  if (!(rowHeight > 0) || !(view.height > 0)) return { start: 0, end: count };
  const top = view.scrollTop - view.listTop;
  const first = Math.floor(top / rowHeight) - overscan;
  const last = Math.ceil((top + view.height) / rowHeight) + overscan;
  const start = Math.max(0, Math.floor(first / STEP_ROWS) * STEP_ROWS);
  const end = Math.min(count, Math.ceil(last / STEP_ROWS) * STEP_ROWS);
  // Scrolled far past the list (or above it): keep one step at the near end.
  if (start >= count) return { start: Math.max(0, count - STEP_ROWS), end: count };
  if (end <= 0) return { start: 0, end: Math.min(count, STEP_ROWS) };
  return { start, end: Math.max(end, start + 1) };
}

/** The range widened to hold row `index` and `overscan` rows either side of it. */
export function withRow(range: RowRange, index: number, count: number, overscan = OVERSCAN_ROWS): RowRange {
  return {
    start: Math.max(0, Math.min(range.start, index - overscan)),
    end: Math.min(count, Math.max(range.end, index + overscan + 1)),
  };
}

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let node = el.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

export interface RowWindow extends RowRange {
  /** Padding above and below the mounted rows, in pixels, standing for the rows left out. */
  padTop: number;
  padBottom: number;
  /** For the list element: remembers the focused row (rows carry `data-row-index`). */
  onFocus(e: FocusEvent<HTMLElement>): void;
  onBlur(e: FocusEvent<HTMLElement>): void;
}

const sameRange = (a: RowRange, b: RowRange) => a.start === b.start && a.end === b.end;

/**
 * The window of rows to mount for a list of `count` rows in `listRef`, rows of about
 * `rowHeight` pixels (measured again from the mounted rows). Where nothing can be measured
 * (no layout, a list not shown yet) the whole list is mounted.
 */
export function useRowWindow(count: number, listRef: RefObject<HTMLElement | null>, rowHeight: number): RowWindow {
  const whole = count <= WHOLE_LIST_ROWS;
  const [range, setRange] = useState<RowRange>(() => ({ start: 0, end: Math.min(count, FIRST_WINDOW_ROWS) }));
  const height = useRef(rowHeight);
  const focused = useRef<number | null>(null);
  const rangeRef = useRef(range);
  rangeRef.current = range;

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollerOf(list);
    if (!scroller || scroller.clientHeight === 0) {
      // Nothing laid out (a test's document, a page not shown): everything, as before.
      if (!sameRange(rangeRef.current, { start: 0, end: count })) setRange({ start: 0, end: count });
      return;
    }
    const rows = list.querySelectorAll<HTMLElement>(':scope > [data-row-index]');
    const firstRow = rows[0];
    const lastRow = rows[rows.length - 1];
    if (firstRow && lastRow && rows.length > 1) {
      const span = lastRow.getBoundingClientRect().bottom - firstRow.getBoundingClientRect().top;
      if (span > 0) height.current = span / rows.length;
    }
    const box = scroller.getBoundingClientRect();
    const listTop = list.getBoundingClientRect().top - box.top + scroller.scrollTop;
    let next = rowRange(count, height.current, { listTop, scrollTop: scroller.scrollTop, height: scroller.clientHeight });
    if (focused.current !== null && focused.current < count) next = withRow(next, focused.current, count);
    if (!sameRange(rangeRef.current, next)) setRange(next);
  }, [count, listRef]);

  // Measured before the paint: the first frame already shows the right rows.
  useLayoutEffect(() => {
    if (whole) return;
    measure();
  });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (whole || !list) return;
    const scroller = scrollerOf(list);
    if (!scroller) return;
    scroller.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      scroller.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [whole, measure, listRef]);

  const onFocus = useCallback(
    (e: FocusEvent<HTMLElement>) => {
      const row = (e.target as HTMLElement).closest<HTMLElement>('[data-row-index]');
      const index = row ? Number(row.dataset.rowIndex) : NaN;
      if (!Number.isInteger(index)) return;
      focused.current = index;
      if (whole) return;
      // Before the next key: Tab then finds the next rows mounted.
      const next = withRow(rangeRef.current, index, count);
      if (!sameRange(rangeRef.current, next)) setRange(next);
    },
    [count, whole],
  );
  const onBlur = useCallback((e: FocusEvent<HTMLElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) focused.current = null;
  }, []);

  const shown = whole ? { start: 0, end: count } : { start: Math.min(range.start, count), end: Math.min(range.end, count) };
  const h = height.current;
  return {
    ...shown,
    padTop: shown.start * h,
    padBottom: Math.max(0, count - shown.end) * h,
    onFocus,
    onBlur,
  };
}

export interface WindowedLines {
  /** The lines to mount: `start` up to `end` (none while the page has let go of its weight). */
  start: number;
  end: number;
  /** A mounted line's place in the first paint, for its fade in; null for later ones. */
  fadePosition(offset: number): number | null;
  /** For the list element, a table of `count` lines. */
  listProps: {
    ref: RefObject<HTMLUListElement | null>;
    role: 'table';
    'aria-rowcount': number;
    style: CSSProperties;
    onFocus(e: FocusEvent<HTMLElement>): void;
    onBlur(e: FocusEvent<HTMLElement>): void;
  };
}

/**
 * A page's long list of `count` lines: windowed, and while the page is hidden without its
 * lines but with its height (so the page's scroll position holds). Only the lines of the
 * first paint fade in; later ones come from scrolling.
 */
export function useWindowedLines(count: number, lineHeight: number): WindowedLines {
  const { kept, ref, heldStyle } = useHeldBox<HTMLUListElement>();
  const win = useRowWindow(count, ref, lineHeight);
  const fades = useRef(true);
  useEffect(() => {
    fades.current = false;
  }, []);
  return {
    start: win.start,
    end: kept ? win.end : win.start,
    fadePosition: (offset) => (fades.current ? offset : null),
    listProps: {
      ref,
      role: 'table',
      'aria-rowcount': count,
      style: heldStyle ?? { paddingTop: win.padTop, paddingBottom: win.padBottom },
      onFocus: win.onFocus,
      onBlur: win.onBlur,
    },
  };
}
