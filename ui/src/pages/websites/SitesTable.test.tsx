// The sites list mounts only the lines near the screen: jsdom has no layout, so the scroller's
// height and the list's place are faked here (lines of the estimated height, the list 100 px
// down the page).
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PageWeightContext } from '../../hooks/usePageWeight';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import type { SiteRow } from './rows';
import { SitesTable } from './SitesTable';

const LIST_TOP = 100;
const VIEW_HEIGHT = 600;

const row = (i: number): SiteRow => {
  const domain = `site${String(i).padStart(3, '0')}.example`;
  return {
    key: domain,
    domain,
    displayName: domain,
    todaySeconds: 60 * (300 - i),
    lastDate: '',
    visitCount: 1,
    browserLabel: '',
    blockedRow: null,
    hasTimeData: true,
  };
};

const noop = () => {};
function renderList(count: number, { layout = true } = {}) {
  const rows = Array.from({ length: count }, (_, i) => row(i));
  const view = render(listOf(rows, layout, true));
  const scroller = view.getByTestId('scroller');
  const list = scroller.querySelector('ul') as HTMLElement;
  return { scroller, list, view, rows };
}

function listOf(rows: SiteRow[], layout: boolean, kept: boolean) {
  const count = rows.length;
  return (
    <PageWeightContext.Provider value={kept}>
      <div data-testid="scroller" style={{ overflowY: 'auto' }} data-layout={layout ? 'yes' : undefined}>
        <SitesTable
          rows={rows}
          totalRows={count}
          loading={false}
          today="2026-03-09"
          now={Date.now()}
          menuFor={null}
          onBlock={noop}
          onToggleMenu={noop}
          onCloseMenu={noop}
          onUnblock={noop}
        />
      </div>
    </PageWeightContext.Provider>
  );
}

const mounted = (list: HTMLElement) =>
  Array.from(list.querySelectorAll<HTMLElement>(':scope > li')).map((li) => Number(li.getAttribute('aria-rowindex')));

function scrollTo(scroller: HTMLElement, top: number) {
  act(() => {
    scroller.scrollTop = top;
    fireEvent.scroll(scroller);
  });
}

const proto = HTMLElement.prototype;
const clientHeight = Object.getOwnPropertyDescriptor(proto, 'clientHeight');
const rect = proto.getBoundingClientRect;

beforeEach(() => {
  installFakeShell();
  Object.defineProperty(proto, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.layout === 'yes' ? VIEW_HEIGHT : 0;
    },
  });
  proto.getBoundingClientRect = function (this: HTMLElement) {
    const scroller = this.closest<HTMLElement>('[data-testid="scroller"]');
    const top = this.tagName === 'UL' && scroller ? LIST_TOP - scroller.scrollTop : 0;
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
  };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  if (clientHeight) Object.defineProperty(proto, 'clientHeight', clientHeight);
  proto.getBoundingClientRect = rect;
});

describe('SitesTable windowing', () => {
  it('mounts the lines on screen and tells assistive technology the whole count and each place', () => {
    const { list } = renderList(300);
    expect(list.getAttribute('role')).toBe('table');
    expect(list.getAttribute('aria-rowcount')).toBe('300');
    const shown = mounted(list);
    expect(shown[0]).toBe(1);
    expect(shown.length).toBeGreaterThanOrEqual(Math.ceil(VIEW_HEIGHT / 59));
    expect(shown.length).toBeLessThan(40);
    // Contiguous, one-based places in the whole list.
    expect(shown).toEqual(shown.map((_, i) => i + 1));
    // The lines left out still take their room, so the page scrolls as far as before.
    expect(parseFloat(list.style.paddingBottom)).toBeCloseTo((300 - shown.length) * 59, 0);
  });

  it('follows the page as it scrolls, down and back up', () => {
    const { scroller, list } = renderList(300);
    scrollTo(scroller, LIST_TOP + 150 * 59);
    let shown = mounted(list);
    expect(shown[0]).toBeLessThanOrEqual(151);
    expect(shown[shown.length - 1]).toBeGreaterThanOrEqual(151 + Math.ceil(VIEW_HEIGHT / 59));
    expect(shown[0]).toBeGreaterThan(100);
    expect(parseFloat(list.style.paddingTop)).toBeCloseTo((shown[0]! - 1) * 59, 0);
    expect(list.querySelector('li')?.getAttribute('data-domain')).toBe(`site${String(shown[0]! - 1).padStart(3, '0')}.example`);

    scrollTo(scroller, 0);
    shown = mounted(list);
    expect(shown[0]).toBe(1);
  });

  it('a focused line mounts the lines after it, so Tab walks on; it stays mounted when scrolled away', () => {
    const { scroller, list } = renderList(300);
    let shown = mounted(list);
    const last = shown[shown.length - 1]!;
    const button = list.querySelector(`li[aria-rowindex="${last}"] button`) as HTMLButtonElement;
    act(() => button.focus());
    shown = mounted(list);
    expect(shown[shown.length - 1]).toBeGreaterThan(last + 1);
    expect(list.querySelector(`li[aria-rowindex="${last + 1}"] button`)).not.toBeNull();

    scrollTo(scroller, LIST_TOP + 250 * 59);
    expect(document.activeElement).toBe(button);
    expect(button.isConnected).toBe(true);
    shown = mounted(list);
    expect(shown).toEqual(shown.map((_, i) => shown[0]! + i));

    // Once the focus has left the list, the window is the screen's again.
    act(() => button.blur());
    scrollTo(scroller, LIST_TOP + 251 * 59);
    expect(mounted(list)[0]).toBeGreaterThan(200);
  });

  it('mounts every line of a short list, and of any list where nothing is laid out', () => {
    expect(mounted(renderList(30).list)).toHaveLength(30);
    cleanup();
    expect(mounted(renderList(300, { layout: false }).list)).toHaveLength(300);
  });

  it('while the page is hidden mounts no line but keeps the list’s height, and shown again mounts the lines where the page was left', () => {
    // The list's height as laid out: its padding and a line each 59 px.
    vi.spyOn(proto, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (this.tagName !== 'UL') return 0;
      const lines = this.querySelectorAll(':scope > li').length;
      return (parseFloat(this.style.paddingTop) || 0) + (parseFloat(this.style.paddingBottom) || 0) + lines * 59;
    });
    const { scroller, list, view, rows } = renderList(300);
    scrollTo(scroller, LIST_TOP + 150 * 59);
    const shown = mounted(list);
    expect(shown[0]).toBeGreaterThan(100);

    view.rerender(listOf(rows, true, false));
    expect(mounted(list)).toEqual([]);
    expect(list.style.height).toBe(`${300 * 59}px`);
    expect(scroller.scrollTop).toBe(LIST_TOP + 150 * 59);

    view.rerender(listOf(rows, true, true));
    expect(mounted(list)).toEqual(shown);
    expect(list.style.height).toBe('');
    expect(parseFloat(list.style.paddingTop)).toBeCloseTo((shown[0]! - 1) * 59, 0);
  });
});
