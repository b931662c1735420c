import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { focusableElements, useFocusTrap } from './useFocusTrap';

afterEach(cleanup);

function Trap({ active, children }: { active: boolean; children: ReactNode }) {
  const ref = useFocusTrap<HTMLDivElement>(active);
  return (
    <div ref={ref} data-testid="trap">
      {children}
    </div>
  );
}

function Page({ active, children }: { active: boolean; children: ReactNode }) {
  return (
    <>
      <button type="button">Opener</button>
      <Trap active={active}>{children}</Trap>
      <button type="button">After</button>
    </>
  );
}

const focused = () => document.activeElement;

describe('useFocusTrap on activation', () => {
  it('focuses the element marked data-autofocus, even when another is focused inside', () => {
    const { rerender } = render(
      <Page active={false}>
        <button type="button">First</button>
        <input aria-label="Name" data-autofocus />
      </Page>,
    );
    screen.getByText('First').focus();
    rerender(
      <Page active>
        <button type="button">First</button>
        <input aria-label="Name" data-autofocus />
      </Page>,
    );
    expect(focused()).toBe(screen.getByLabelText('Name'));
  });

  it('leaves the focus where it is when it is already inside', () => {
    const children = (
      <>
        <button type="button">First</button>
        <button type="button">Second</button>
      </>
    );
    const { rerender } = render(<Page active={false}>{children}</Page>);
    screen.getByText('Second').focus();
    rerender(<Page active>{children}</Page>);
    expect(focused()).toBe(screen.getByText('Second'));
  });

  it('otherwise focuses the first focusable element', () => {
    render(
      <Page active>
        <button type="button" disabled>
          Off
        </button>
        <a>No address</a>
        <a href="#x">Link</a>
      </Page>,
    );
    expect(focused()).toBe(screen.getByText('Link'));
  });

  it('falls back to the container, and then Tab goes nowhere', () => {
    render(
      <Page active>
        <p>Only text</p>
      </Page>,
    );
    const trap = screen.getByTestId('trap');
    expect(focused()).toBe(trap);
    expect(trap.getAttribute('tabindex')).toBe('-1');
    expect(fireEvent.keyDown(trap, { key: 'Tab' })).toBe(false);
    expect(focused()).toBe(trap);
  });
});

describe('useFocusTrap on Tab', () => {
  function renderThree() {
    render(
      <Page active>
        <button type="button">One</button>
        <input aria-label="Two" />
        <button type="button">Three</button>
      </Page>,
    );
  }

  it('wraps Tab from the last to the first and Shift+Tab from the first to the last', () => {
    renderThree();
    screen.getByText('Three').focus();
    fireEvent.keyDown(focused()!, { key: 'Tab' });
    expect(focused()).toBe(screen.getByText('One'));
    fireEvent.keyDown(focused()!, { key: 'Tab', shiftKey: true });
    expect(focused()).toBe(screen.getByText('Three'));
  });

  it('leaves Tab in the middle to the browser', () => {
    renderThree();
    screen.getByText('One').focus();
    expect(fireEvent.keyDown(focused()!, { key: 'Tab' })).toBe(true);
    expect(focused()).toBe(screen.getByText('One'));
  });

  it('brings the focus back in from outside', () => {
    renderThree();
    screen.getByText('After').focus();
    fireEvent.keyDown(focused()!, { key: 'Tab' });
    expect(focused()).toBe(screen.getByText('One'));
    screen.getByText('Opener').focus();
    fireEvent.keyDown(focused()!, { key: 'Tab', shiftKey: true });
    expect(focused()).toBe(screen.getByText('Three'));
  });

  it('stops trapping and gives the focus back when it becomes inactive', () => {
    const children = <button type="button">Inside</button>;
    const { rerender } = render(<Page active={false}>{children}</Page>);
    screen.getByText('Opener').focus();
    rerender(<Page active>{children}</Page>);
    expect(focused()).toBe(screen.getByText('Inside'));

    rerender(<Page active={false}>{children}</Page>);
    expect(focused()).toBe(screen.getByText('Opener'));
    expect(fireEvent.keyDown(focused()!, { key: 'Tab' })).toBe(true);
  });
});

describe('useFocusTrap with two traps', () => {
  function Stack({ upper }: { upper: boolean }) {
    return (
      <>
        <Trap active>
          <button type="button">Lower</button>
        </Trap>
        <Trap active={upper}>
          <button type="button">Upper one</button>
          <button type="button">Upper two</button>
        </Trap>
      </>
    );
  }

  it('lets the newest trap own Tab, and the older one take over again when it ends', () => {
    const { rerender } = render(<Stack upper={false} />);
    expect(focused()).toBe(screen.getByText('Lower'));

    rerender(<Stack upper />);
    expect(focused()).toBe(screen.getByText('Upper one'));
    // The lower trap must not take this Tab for one from outside it.
    expect(fireEvent.keyDown(focused()!, { key: 'Tab' })).toBe(true);
    expect(focused()).toBe(screen.getByText('Upper one'));

    rerender(<Stack upper={false} />);
    expect(focused()).toBe(screen.getByText('Lower'));
    fireEvent.keyDown(focused()!, { key: 'Tab' });
    expect(focused()).toBe(screen.getByText('Lower'));
  });
});

describe('focusableElements', () => {
  it('leaves out disabled, hidden and tabindex -1 elements', () => {
    render(
      <div data-testid="box">
        <button type="button">Yes</button>
        <button type="button" disabled>
          Disabled
        </button>
        <button type="button" tabIndex={-1}>
          Minus one
        </button>
        <input type="hidden" />
        <div hidden>
          <button type="button">In hidden</button>
        </div>
        <button type="button" style={{ display: 'none' }}>
          Not displayed
        </button>
        <span tabIndex={0}>Span</span>
        <textarea aria-label="Area" />
        <select aria-label="Pick" disabled />
      </div>,
    );
    const names = focusableElements(screen.getByTestId('box')).map(
      (el) => el.textContent || el.getAttribute('aria-label'),
    );
    expect(names).toEqual(['Yes', 'Span', 'Area']);
  });
});
