// The page's tooltips: an element's `title`, drawn by the page instead of the web view. The web
// view's own tooltip follows only the pointer's moves, so it stayed over a dialog or a menu
// that opened under a resting pointer. This one goes as soon as anything opens, is pressed or
// typed, never shows for an element whose popup is open, and stands clear of its element.
//
// While its element is hovered the title is held aside (so the web view draws nothing of its
// own) and is put back once the pointer leaves.

import { useEffect } from 'react';

import './TitleTips.css';

/** How long the pointer rests on an element before its tooltip shows. */
export const TIP_DELAY_MS = 500;
/** Moving on to another element soon after a tooltip showed: its tooltip follows at once. */
const WARM_MS = 400;
const GAP_PX = 6;
const EDGE_PX = 8;

// What opens over the page: while one is open, nothing outside it shows a tooltip.
const LAYERS = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';

interface Held {
  el: HTMLElement;
  text: string;
  /** What the page's tooltip lent the element while its title is held: the name of an
   *  element named by its title alone, and the description. */
  lent: ('aria-label' | 'aria-describedby')[];
}

export function startTitleTips(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const tip = doc.createElement('div');
  tip.className = 'title-tip';
  tip.setAttribute('role', 'tooltip');
  tip.id = 'quorvel-title-tip';
  tip.hidden = true;
  doc.body.appendChild(tip);

  let held: Held | null = null;
  // Pressed or typed on: no tooltip for it until the pointer leaves it.
  let spent = false;
  let timer: number | undefined;
  let lastShown = 0;

  const hide = () => {
    win.clearTimeout(timer);
    timer = undefined;
    if (!tip.hidden) lastShown = Date.now();
    tip.hidden = true;
  };

  const hold = (el: HTMLElement, text: string) => {
    const lent: Held['lent'] = [];
    el.removeAttribute('title');
    const named = el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby') || el.textContent?.trim();
    if (!named) {
      el.setAttribute('aria-label', text);
      lent.push('aria-label');
    }
    if (!el.hasAttribute('aria-describedby')) {
      el.setAttribute('aria-describedby', tip.id);
      lent.push('aria-describedby');
    }
    held = { el, text, lent };
  };

  const giveBack = () => {
    hide();
    if (!held) return;
    const { el, text, lent } = held;
    held = null;
    spent = false;
    // A title set meanwhile (the page's own update) wins over the one held.
    if (!el.hasAttribute('title')) el.setAttribute('title', text);
    for (const name of lent) el.removeAttribute(name);
  };

  const blocked = (el: HTMLElement) => {
    // Its own popup is open.
    if (el.getAttribute('aria-expanded') === 'true') return true;
    // A dialog or a menu is open, and the element is not in it.
    const open = Array.from(doc.querySelectorAll<HTMLElement>(LAYERS)).filter((layer) => layer.getClientRects().length > 0);
    return open.length > 0 && !open.some((layer) => layer.contains(el));
  };

  const place = (el: HTMLElement) => {
    const at = el.getBoundingClientRect();
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    const left = Math.min(Math.max(EDGE_PX, at.left + at.width / 2 - width / 2), win.innerWidth - EDGE_PX - width);
    // Below the element, or above it where the window ends first.
    let top = at.bottom + GAP_PX;
    if (top + height > win.innerHeight - EDGE_PX) top = Math.max(EDGE_PX, at.top - GAP_PX - height);
    tip.style.left = `${Math.max(EDGE_PX, left)}px`;
    tip.style.top = `${top}px`;
  };

  const show = () => {
    timer = undefined;
    if (!held || spent || !held.el.isConnected || blocked(held.el)) return;
    tip.textContent = held.text;
    tip.hidden = false;
    place(held.el);
  };

  const onOver = (event: PointerEvent) => {
    if (event.pointerType !== 'mouse' || !(event.target instanceof Element)) return;
    const el = event.target.closest<HTMLElement>('[title]');
    // Within the held element (whose title is put aside) only a titled element inside it counts.
    if (held?.el.contains(event.target) && !(el && held.el.contains(el))) return;
    giveBack();
    const text = el?.getAttribute('title')?.trim();
    if (!el || !text) return;
    hold(el, text);
    timer = win.setTimeout(show, Date.now() - lastShown < WARM_MS ? 0 : TIP_DELAY_MS);
  };

  const onOut = (event: PointerEvent) => {
    if (!held) return;
    const to = event.relatedTarget instanceof Node ? event.relatedTarget : null;
    if (to && held.el.contains(to)) return;
    giveBack();
  };

  const onSpent = () => {
    if (!held) return;
    spent = true;
    hide();
  };

  // The page's own updates: a new title on the held element is the one to show; anything that
  // opens over the page puts the tooltip away.
  const watcher = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes' && held && record.target === held.el) {
        if (held.el.getAttribute('aria-expanded') === 'true') hide();
        const text = held.el.getAttribute('title');
        if (text === null) continue;
        held.el.removeAttribute('title');
        held.text = text;
        if (held.lent.includes('aria-label')) held.el.setAttribute('aria-label', text);
        if (!tip.hidden) tip.textContent = text;
      } else if (record.type === 'childList' && !tip.hidden) {
        for (const node of record.addedNodes) {
          if (node instanceof Element && (node.matches(LAYERS) || node.querySelector(LAYERS))) {
            hide();
            break;
          }
        }
      }
    }
  });
  watcher.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['title', 'aria-expanded'] });

  doc.addEventListener('pointerover', onOver, true);
  doc.addEventListener('pointerout', onOut, true);
  doc.addEventListener('pointerdown', onSpent, true);
  doc.addEventListener('keydown', onSpent, true);
  doc.addEventListener('wheel', onSpent, { capture: true, passive: true });
  win.addEventListener('blur', onSpent);
  win.addEventListener('resize', onSpent);

  return () => {
    giveBack();
    watcher.disconnect();
    doc.removeEventListener('pointerover', onOver, true);
    doc.removeEventListener('pointerout', onOut, true);
    doc.removeEventListener('pointerdown', onSpent, true);
    doc.removeEventListener('keydown', onSpent, true);
    doc.removeEventListener('wheel', onSpent, true);
    win.removeEventListener('blur', onSpent);
    win.removeEventListener('resize', onSpent);
    tip.remove();
  };
}

/** Draws the tooltips of the whole page while mounted. */
export function TitleTips() {
  useEffect(() => startTitleTips(), []);
  return null;
}
