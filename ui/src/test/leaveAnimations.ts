// jsdom runs no style sheet animations, so a leaving layer goes at once there. This makes
// it report the leave animations a browser would play: one on each element marked
// data-motion="leave", running until the test ends them.

interface Played {
  /** Ends every leave animation started so far. */
  end(): void;
  /** How many were asked for so far. */
  started(): number;
  restore(): void;
}

type WithAnimations = { getAnimations?: (options?: GetAnimationsOptions) => Animation[] };

export function playLeaveAnimations(): Played {
  const proto = Element.prototype as WithAnimations;
  const made = new WeakMap<Element, Animation>();
  const ends: (() => void)[] = [];
  let count = 0;
  proto.getAnimations = function (this: Element, options?: GetAnimationsOptions) {
    const all = options?.subtree ? [this, ...this.querySelectorAll('*')] : [this];
    return all
      .filter((el) => el.getAttribute('data-motion') === 'leave')
      .map((el) => {
        let animation = made.get(el);
        if (!animation) {
          count += 1;
          const finished = new Promise<Animation>((resolve) => ends.push(() => resolve(animation!)));
          animation = { animationName: 'motion-leave', finished } as unknown as Animation;
          made.set(el, animation);
        }
        return animation;
      });
  };
  return {
    end: () => ends.splice(0).forEach((end) => end()),
    started: () => count,
    restore: () => {
      delete proto.getAnimations;
    },
  };
}
