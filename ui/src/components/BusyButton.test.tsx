import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { LoaderCircle, Play, RefreshCw } from 'lucide-react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { BusyButton, type BusyButtonProps } from './BusyButton';

afterEach(cleanup);

// The drawing of an icon, to tell which one a button shows.
function drawingOf(Icon: typeof Play): string {
  const { container, unmount } = render(<Icon />);
  const paths = container.querySelector('svg')!.innerHTML;
  unmount();
  return paths;
}

function renderButton(props: Partial<BusyButtonProps> = {}) {
  const onClick = vi.fn();
  render(
    <BusyButton busy={false} icon={Play} onClick={onClick} {...props}>
      Apply rules now
    </BusyButton>,
  );
  const button = screen.getByRole('button') as HTMLButtonElement;
  const svg = button.querySelector('svg');
  return { onClick, button, svg };
}

describe('BusyButton', () => {
  it('idle: the icon and label, clickable, not marked busy', () => {
    const { onClick, button, svg } = renderButton();
    expect(button.textContent).toBe('Apply rules now');
    expect(button.disabled).toBe(false);
    expect(button.hasAttribute('aria-busy')).toBe(false);
    expect(svg!.innerHTML).toBe(drawingOf(Play));
    expect(svg!.classList.contains('busy-button__spin')).toBe(false);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a loader by default', {}, drawingOf(LoaderCircle), 'Apply rules now'],
    ['the icon itself when it is the spinner', { icon: RefreshCw, spinner: RefreshCw }, drawingOf(RefreshCw), 'Apply rules now'],
    ['nothing when there is no spinner', { spinner: null, busyLabel: 'Applying…' }, null, 'Applying…'],
  ])('busy: disabled, marked busy, turning %s', (_case, extra, drawing, text) => {
    const { onClick, button, svg } = renderButton({ busy: true, ...extra });
    expect(button.disabled).toBe(true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.textContent).toBe(text);
    expect(svg?.innerHTML ?? null).toBe(drawing);
    if (svg) {
      expect(svg.classList.contains('busy-button__spin')).toBe(true);
      expect(svg.getAttribute('aria-hidden')).toBe('true');
    }
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('stays disabled when told so while idle', () => {
    const { button } = renderButton({ disabled: true });
    expect(button.disabled).toBe(true);
    expect(button.hasAttribute('aria-busy')).toBe(false);
  });

  it('does not submit the form it sits in unless it is a submit button', () => {
    const onSubmit = vi.fn((e: SubmitEvent) => e.preventDefault());
    const form = document.createElement('form');
    form.addEventListener('submit', onSubmit);
    document.body.appendChild(form);
    try {
      const { rerender } = render(
        <BusyButton busy={false} icon={Play}>
          Go
        </BusyButton>,
        { container: form },
      );
      fireEvent.click(screen.getByRole('button', { name: 'Go' }));
      expect(onSubmit).not.toHaveBeenCalled();

      rerender(
        <BusyButton busy={false} type="submit">
          Go
        </BusyButton>,
      );
      fireEvent.click(screen.getByRole('button', { name: 'Go' }));
      expect(onSubmit).toHaveBeenCalledTimes(1);
    } finally {
      form.remove();
    }
  });

  it('keeps an element icon, wrapped so that it can turn', () => {
    render(
      <BusyButton busy spinner={<b data-testid="dot">•</b>}>
        Saving
      </BusyButton>,
    );
    const dot = screen.getByTestId('dot');
    expect(dot.parentElement!.tagName).toBe('SPAN');
    expect(dot.parentElement!.classList.contains('busy-button__spin')).toBe(true);
  });
});
