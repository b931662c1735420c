import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { SHOW_SHORTCUTS_EVENT, ShortcutsDialog } from './ShortcutsDialog';

afterEach(cleanup);

function open() {
  act(() => {
    window.dispatchEvent(new Event(SHOW_SHORTCUTS_EVENT));
  });
  return screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
}

async function expectClosed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

describe('ShortcutsDialog', () => {
  it('opens on the show-shortcuts event and lists every shortcut with its keys', () => {
    render(<ShortcutsDialog />);
    expect(screen.queryByRole('dialog')).toBeNull();
    const dialog = open();

    const rows = [...dialog.querySelectorAll('li')].map((li) => [
      li.firstElementChild?.textContent,
      [...li.querySelectorAll('kbd')].map((k) => k.textContent),
    ]);
    expect(rows).toEqual([
      ['Start focus session', ['Ctrl', 'F']],
      ['Collapse the sidebar', ['Ctrl', 'B']],
      ['Show this help', ['Ctrl', '/']],
      ['Quit Quorvel', ['Ctrl', 'Q']],
      ['Close modal / end focus session', ['Esc']],
    ]);
    expect(dialog.textContent).toContain('Press Esc to close');
    expect(dialog.contains(document.activeElement)).toBe(true);
  });

  it('closes on Escape without letting it reach other window listeners', async () => {
    const other = vi.fn();
    window.addEventListener('keydown', other);
    render(<ShortcutsDialog />);
    open();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await expectClosed();
    expect(other).not.toHaveBeenCalled();
    window.removeEventListener('keydown', other);
  });

  it('closes on the close button and on a backdrop click, not on a click inside', async () => {
    render(<ShortcutsDialog />);
    const dialog = open();
    fireEvent.mouseDown(dialog);
    fireEvent.click(dialog);
    // A press inside that is released on the backdrop does not count either.
    fireEvent.mouseDown(dialog);
    fireEvent.click(screen.getByTestId('shortcuts-dialog'));
    expect(screen.getByRole('dialog')).toBeTruthy();

    const backdrop = screen.getByTestId('shortcuts-dialog');
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    await expectClosed();

    open();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await expectClosed();
  });
});
