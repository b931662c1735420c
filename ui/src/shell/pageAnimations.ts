// A hidden page's animations are held through the Web Animations API rather than by a style
// rule over every element of the page: the layer is then skipped whole by style, layout and
// paint (content-visibility), and a switch restyles nothing of the page leaving. Animations
// paused here no longer follow the style sheet, so the window-idle hold is kept here for them.

import { subscribeWindowAttention, windowAttended } from '../hooks/windowAttention';

type Animated = Element & { getAnimations?: (options?: { subtree?: boolean }) => Animation[] };

export class PageAnimations {
  /** Paused by us while the page is hidden (or the window unattended). */
  private held: Animation[] = [];
  /** Played again by us: the style sheet's idle rule no longer reaches them. */
  private taken = new Set<Animation>();
  private shown = true;
  private stop: (() => void) | null = null;

  constructor(private readonly root: Animated) {}

  hide(): void {
    this.shown = false;
    const running = typeof this.root.getAnimations === 'function' ? this.root.getAnimations({ subtree: true }) : [];
    for (const a of running) {
      if (a.playState !== 'running') continue;
      a.pause();
      this.held.push(a);
    }
    this.stop?.();
    this.stop = null;
  }

  show(): void {
    this.shown = true;
    this.stop ??= subscribeWindowAttention(() => this.follow());
    this.follow();
  }

  dispose(): void {
    this.stop?.();
    this.stop = null;
  }

  private follow(): void {
    if (!this.shown) return;
    if (windowAttended()) {
      for (const a of this.held) {
        if (a.playState !== 'paused' || !this.connected(a)) continue;
        a.play();
        this.taken.add(a);
      }
      this.held = [];
    } else {
      for (const a of this.taken) {
        if (a.playState === 'running') {
          a.pause();
          this.held.push(a);
        }
      }
    }
    for (const a of this.taken) if (!this.connected(a)) this.taken.delete(a);
  }

  private connected(a: Animation): boolean {
    const target = (a.effect as KeyframeEffect | null)?.target;
    return !!target && target.isConnected;
  }
}
