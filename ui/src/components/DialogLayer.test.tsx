import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import { playLeaveAnimations } from '../test/leaveAnimations';
import { DialogLayer, type DialogLayerProps, type EscapeRule } from './DialogLayer';
import { LEAVE_GRACE_MS } from './layerMotion';

// The page below every layer: a key it hears, no layer took.
const below = vi.fn();
beforeEach(() => {
  below.mockClear();
  window.addEventListener('keydown', below);
});
afterEach(() => {
  window.removeEventListener('keydown', below);
  cleanup();
});

const focused = () => document.activeElement;

function Layer({ label, ...props }: Partial<DialogLayerProps> & { label: string; children?: ReactNode }) {
  return (
    <DialogLayer open aria-label={label} {...props}>
      {props.children ?? <button type="button">{`${label} button`}</button>}
    </DialogLayer>
  );
}

describe('Escape', () => {
  it.each<[string, EscapeRule, { closes: boolean; taken: boolean }]>([
    ['close', 'close', { closes: true, taken: true }],
    ['nothing', 'nothing', { closes: false, taken: false }],
    ['a handler that takes it', () => undefined, { closes: false, taken: true }],
    ['a handler that leaves it', () => false, { closes: false, taken: false }],
  ])('with the rule %s, the layer below never gets it', (_case, escape, { closes, taken }) => {
    const lower = vi.fn();
    const upper = vi.fn();
    render(
      <>
        <Layer label="Lower" onClose={lower} />
        <Layer label="Upper" onClose={upper} escape={escape} />
      </>,
    );
    const notPrevented = fireEvent.keyDown(screen.getByText('Upper button'), { key: 'Escape' });
    expect(upper).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(lower).not.toHaveBeenCalled();
    expect(notPrevented).toBe(!taken);
    expect(below).toHaveBeenCalledTimes(taken ? 0 : 1);
  });

  it('hands the key to the handler with its target', () => {
    const handler = vi.fn<(e: KeyboardEvent) => boolean | void>();
    render(<Layer label="Only" escape={handler} />);
    fireEvent.keyDown(screen.getByText('Only button'), { key: 'Escape' });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0]![0].target).toBe(screen.getByText('Only button'));
  });

  it('goes to the layer opened last, not the one rendered last', () => {
    const first = vi.fn();
    const second = vi.fn();
    function Page({ firstOpen }: { firstOpen: boolean }) {
      return (
        <>
          <Layer label="First" open={firstOpen} onClose={first} />
          <Layer label="Second" onClose={second} />
        </>
      );
    }
    const { rerender } = render(<Page firstOpen={false} />);
    rerender(<Page firstOpen />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });

  it('passes to the next layer when the top one closes, whatever order they close in', () => {
    const closed: string[] = [];
    function Page({ open }: { open: readonly string[] }) {
      return (
        <>
          {['A', 'B', 'C'].map((name) => (
            <Layer key={name} label={name} open={open.includes(name)} onClose={() => closed.push(name)} />
          ))}
        </>
      );
    }
    const { rerender } = render(<Page open={['A', 'B', 'C']} />);
    // The middle one goes first, from elsewhere.
    rerender(<Page open={['A', 'C']} />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    rerender(<Page open={['A']} />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closed).toEqual(['C', 'A']);
  });

  it('uses the rule of the latest render', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Layer label="Busy" escape="nothing" onClose={onClose} />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    rerender(<Layer label="Busy" escape="close" onClose={onClose} />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('is left to the page once every layer is closed', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Layer label="Gone" open={false} onClose={onClose} />);
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);

    rerender(<Layer label="Gone" onClose={onClose} />);
    rerender(<Layer label="Gone" open={false} onClose={onClose} />);
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);
    expect(below).toHaveBeenCalledTimes(2);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('ignores other keys', () => {
    const onClose = vi.fn();
    render(<Layer label="Keys" onClose={onClose} />);
    for (const key of ['Enter', 'q', 'Esc ']) fireEvent.keyDown(document.body, { key });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('the backdrop', () => {
  function renderWithBackdrop(press: 'close' | 'nothing') {
    const onClose = vi.fn();
    render(
      <Layer
        label="Framed"
        onClose={onClose}
        backdrop={{ press, 'data-testid': 'backdrop', decor: <div data-testid="decor" /> }}
      >
        <input aria-label="Field" />
      </Layer>,
    );
    return onClose;
  }

  it.each([
    ['a press on the backdrop itself', 'close', () => fireEvent.mouseDown(screen.getByTestId('backdrop')), 1],
    ['the same press when the rule is nothing', 'nothing', () => fireEvent.mouseDown(screen.getByTestId('backdrop')), 0],
    ['a press on the decoration', 'close', () => fireEvent.mouseDown(screen.getByTestId('decor')), 0],
    [
      'a press in a field released on the backdrop',
      'close',
      () => {
        fireEvent.mouseDown(screen.getByLabelText('Field'));
        fireEvent.mouseUp(screen.getByTestId('backdrop'));
        fireEvent.click(screen.getByTestId('backdrop'));
      },
      0,
    ],
  ] as const)('%s closes it %i times', (_case, press, perform, times) => {
    const onClose = renderWithBackdrop(press);
    perform();
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it('holds the dialog, and both live in the body, out of the page that rendered them', () => {
    renderWithBackdrop('close');
    const dialog = screen.getByRole('dialog', { name: 'Framed' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.parentElement).toBe(screen.getByTestId('backdrop'));
    expect(screen.getByTestId('backdrop').parentElement).toBe(document.body);
  });

  it('is left out when not asked for: the dialog is the layer', () => {
    const { container } = render(<Layer label="Whole" role="alertdialog" />);
    const dialog = screen.getByRole('alertdialog', { name: 'Whole' });
    expect(dialog.parentElement).toBe(document.body);
    expect(container.innerHTML).toBe('');
  });
});

describe('focus', () => {
  function Opener({ children }: { children: (close: () => void) => ReactNode }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <DialogLayer open={open} onClose={() => setOpen(false)} aria-label="Outer">
          {children(() => setOpen(false))}
        </DialogLayer>
      </>
    );
  }

  it('stays inside while open and goes back to the opener after', async () => {
    render(
      <Opener>
        {() => (
          <>
            <button type="button">One</button>
            <button type="button">Two</button>
          </>
        )}
      </Opener>,
    );
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    expect(focused()).toBe(screen.getByText('One'));
    screen.getByText('Two').focus();
    fireEvent.keyDown(focused()!, { key: 'Tab' });
    expect(focused()).toBe(screen.getByText('One'));

    fireEvent.keyDown(focused()!, { key: 'Escape' });
    expect(focused()).toBe(opener);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('is not held by an inert layer, which keeps its place in the stack', () => {
    const lower = vi.fn();
    function Page({ inert }: { inert: boolean }) {
      return (
        <>
          <button type="button">Outside</button>
          <Layer label="Lower" inert={inert} onClose={lower} />
        </>
      );
    }
    const { rerender } = render(<Page inert={false} />);
    expect(focused()).toBe(screen.getByText('Lower button'));
    rerender(<Page inert />);
    expect(screen.getByRole('dialog', { hidden: true }).hasAttribute('inert')).toBe(true);
    screen.getByText('Outside').focus();
    expect(fireEvent.keyDown(focused()!, { key: 'Tab' })).toBe(true);
    fireEvent.keyDown(focused()!, { key: 'Escape' });
    expect(lower).toHaveBeenCalledTimes(1);
  });

  it('nests: the inner layer takes Tab and Escape, then gives both back to the outer one', async () => {
    function Inner() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Ask
          </button>
          <button type="button">Outer other</button>
          <DialogLayer open={open} onClose={() => setOpen(false)} aria-label="Inner">
            <button type="button">Yes</button>
            <button type="button">No</button>
          </DialogLayer>
        </>
      );
    }
    render(<Opener>{() => <Inner />}</Opener>);
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    const ask = screen.getByText('Ask');
    expect(focused()).toBe(ask);

    fireEvent.click(ask);
    expect(focused()).toBe(screen.getByText('Yes'));
    screen.getByText('No').focus();
    fireEvent.keyDown(focused()!, { key: 'Tab' });
    expect(focused()).toBe(screen.getByText('Yes'));

    fireEvent.keyDown(focused()!, { key: 'Escape' });
    expect(focused()).toBe(ask);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Inner' })).toBeNull());
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();

    fireEvent.keyDown(focused()!, { key: 'Escape' });
    expect(focused()).toBe(opener);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('coming and going', () => {
  const POSES = {
    initial: { opacity: 0, y: 6, scale: 0.98 },
    animate: { opacity: 1, y: 0, scale: 1 },
    exit: { opacity: 0, y: 8, scale: 0.98 },
    transition: { duration: 0.15, ease: [0.215, 0.61, 0.355, 1] as const },
  };
  const BACKDROP = {
    press: 'close' as const,
    'data-testid': 'backdrop',
    initial: { opacity: 0 },
    animate: { opacity: 1 },
    exit: { opacity: 0 },
    transition: { duration: 0.12 },
  };

  function Closable({ open, text, ...props }: Partial<DialogLayerProps> & { open: boolean; text: string }) {
    return (
      <DialogLayer open={open} aria-label="Leaving" {...props}>
        <p>{text}</p>
      </DialogLayer>
    );
  }

  it('enters from its initial pose, with its timing as the style sheet reads it', () => {
    render(<Closable open text="hello" {...POSES} backdrop={BACKDROP} />);
    const dialog = screen.getByRole('dialog');
    expect(dialog.dataset.motion).toBe('enter');
    expect(dialog.style.getPropertyValue('--motion-from-opacity')).toBe('0');
    expect(dialog.style.getPropertyValue('--motion-from-transform')).toBe('translate(0px, 6px) scale(0.98)');
    expect(dialog.style.getPropertyValue('--motion-duration')).toBe('150ms');
    expect(dialog.style.getPropertyValue('--motion-ease')).toBe('cubic-bezier(0.215, 0.61, 0.355, 1)');
    // No easing given: eased in and out, as before.
    const backdrop = screen.getByTestId('backdrop');
    expect(backdrop.style.getPropertyValue('--motion-ease')).toBe('cubic-bezier(0.42, 0, 0.58, 1)');
    expect(backdrop.style.getPropertyValue('--motion-duration')).toBe('120ms');
  });

  it('stays, showing what it showed, until every leave animation under it has ended', async () => {
    const played = playLeaveAnimations();
    onTestFinished(played.restore);
    const { rerender } = render(<Closable open text="before" {...POSES} backdrop={BACKDROP} />);
    rerender(<Closable open={false} text="after" {...POSES} backdrop={BACKDROP} />);

    const dialog = screen.getByRole('dialog');
    expect(screen.getByText('before')).toBeTruthy();
    expect([dialog.dataset.motion, screen.getByTestId('backdrop').dataset.motion]).toEqual(['leave', 'leave']);
    expect(dialog.style.getPropertyValue('--motion-to-transform')).toBe('translate(0px, 8px) scale(0.98)');
    expect(played.started()).toBe(2);

    await act(async () => played.end());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByTestId('backdrop')).toBeNull();
  });

  it('goes after its animation time and a grace period when the animation never ends', () => {
    vi.useFakeTimers();
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const played = playLeaveAnimations();
    onTestFinished(played.restore);
    const { rerender } = render(<Closable open text="x" {...POSES} backdrop={BACKDROP} />);
    rerender(<Closable open={false} text="x" {...POSES} backdrop={BACKDROP} />);

    // The longer of the two animations sets the bound.
    act(() => vi.advanceTimersByTime(150 + LEAVE_GRACE_MS - 1));
    expect(screen.getByRole('dialog')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['with no leave pose', {}, true],
    ['where the document plays no animation', POSES, false],
  ])('goes at once %s', (_case, poses, animated) => {
    if (animated) onTestFinished(playLeaveAnimations().restore);
    const { rerender } = render(<Closable open text="x" {...poses} />);
    rerender(<Closable open={false} text="x" {...poses} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('comes back when opened again while leaving, and ignores presses on its backdrop meanwhile', async () => {
    const played = playLeaveAnimations();
    onTestFinished(played.restore);
    const onClose = vi.fn();
    const { rerender } = render(<Closable open text="x" onClose={onClose} {...POSES} backdrop={BACKDROP} />);
    rerender(<Closable open={false} text="x" onClose={onClose} {...POSES} backdrop={BACKDROP} />);
    fireEvent.mouseDown(screen.getByTestId('backdrop'));
    expect(onClose).not.toHaveBeenCalled();

    rerender(<Closable open text="again" onClose={onClose} {...POSES} backdrop={BACKDROP} />);
    await act(async () => played.end());
    expect(screen.getByRole('dialog').dataset.motion).toBe('enter');
    expect(screen.getByText('again')).toBeTruthy();
  });
});
