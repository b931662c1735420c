import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

let shell: FakeShell;
let SidebarMenu: ComponentType;
let ShortcutsDialog: ComponentType;
let QuitDialog: ComponentType;

// The API layer finds the shell once, when first loaded.
beforeEach(async () => {
  shell = installFakeShell();
  vi.resetModules();
  ({ SidebarMenu } = await import('./SidebarMenu'));
  ({ ShortcutsDialog } = await import('./ShortcutsDialog'));
  ({ QuitDialog } = await import('./QuitDialog'));
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

function renderMenu() {
  render(
    <>
      <SidebarMenu />
      <ShortcutsDialog />
      <QuitDialog />
    </>,
  );
  return screen.getByRole('button', { name: 'Menu' });
}

function openMenu(button: HTMLElement) {
  fireEvent.click(button);
  return screen.getByRole('menu', { name: 'Quorvel' });
}

describe('SidebarMenu', () => {
  it('opens from its button with the shortcuts and Quit, each with its keys, the first in focus', () => {
    const button = renderMenu();
    expect(button.getAttribute('aria-haspopup')).toBe('menu');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    const menu = openMenu(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['Keyboard shortcuts' + 'Ctrl+/', 'Quit Quorvel…' + 'Ctrl+Q']);
    expect(document.activeElement).toBe(items[0]);
    // Drawn in the body, not inside the sidebar that would cut it off.
    expect(menu.parentElement).toBe(document.body);

    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[1]);
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[0]);
    fireEvent.keyDown(menu, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(items[1]);
  });

  it('Quit Quorvel asks first and quits only once confirmed', async () => {
    const button = renderMenu();
    openMenu(button);
    fireEvent.click(screen.getByRole('menuitem', { name: /Quit Quorvel/ }));
    expect(screen.queryByRole('menu')).toBeNull();
    const dialog = await screen.findByRole('dialog', { name: 'Quit Quorvel?' });
    expect(shell.calls.filter((c) => c.cmd === 'quit_app')).toEqual([]);

    fireEvent.click(screen.getByTestId('quit-confirm'));
    await waitFor(() => expect(shell.calls.filter((c) => c.cmd === 'quit_app')).toHaveLength(1));
    expect(dialog).toBeTruthy();
  });

  it('Keyboard shortcuts opens the shortcuts dialog', async () => {
    openMenu(renderMenu());
    fireEvent.click(screen.getByRole('menuitem', { name: /Keyboard shortcuts/ }));
    expect(await screen.findByRole('dialog', { name: 'Keyboard shortcuts' })).toBeTruthy();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['Escape, focus back on the button', (menu: HTMLElement) => fireEvent.keyDown(menu, { key: 'Escape' }), true],
    ['a press outside', () => fireEvent.mouseDown(document.body), false],
    ['its button again', () => fireEvent.click(screen.getByRole('button', { name: 'Menu' })), false],
  ])('closes on %s, and nothing is asked', (_how, close, focusBack) => {
    const button = renderMenu();
    const menu = openMenu(button);
    // A press inside does not count as outside.
    fireEvent.mouseDown(menu);
    expect(screen.getByRole('menu')).toBe(menu);

    close(menu);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(button.getAttribute('aria-expanded')).toBe('false');
    if (focusBack) expect(document.activeElement).toBe(button);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
