import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { Modal, type ModalProps } from './Modal';

afterEach(cleanup);

function renderModal(props: Partial<ModalProps> = {}) {
  const onClose = vi.fn();
  const utils = render(
    <Modal open onClose={onClose} title="Block a site" subtitle="Enter a domain." {...props}>
      <input aria-label="Domain" />
    </Modal>,
  );
  return { onClose, ...utils };
}

describe('Modal structure', () => {
  it('renders nothing while closed', () => {
    renderModal({ open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('is a modal dialog named by its title, at the given width', () => {
    renderModal({ width: 520, testid: 'add-site' });
    const dialog = screen.getByRole('dialog', { name: 'Block a site' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.dataset.testid).toBe('add-site');
    expect(dialog.style.width).toBe('520px');
    expect(screen.getByText('Enter a domain.')).toBeTruthy();
  });

  it('has a Cancel button by default, a named one when given, and none for null', () => {
    const { onClose, unmount } = renderModal();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();

    renderModal({ cancelLabel: 'Keep it' }).unmount();

    renderModal({ cancelLabel: null, footerLeft: <span>left side</span> });
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual(['Close']);
    expect(screen.getByText('left side')).toBeTruthy();
  });

  it('closes from the close button', () => {
    const { onClose } = renderModal();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Modal primary button', () => {
  it('is a plain button that calls onClick, or a submit button when asked', () => {
    const onClick = vi.fn();
    const { unmount } = renderModal({ primary: { label: 'Block site', onClick, testid: 'go' } });
    const button = screen.getByTestId('go');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toContain('btn-primary');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    unmount();

    renderModal({ primary: { label: 'Block site', testid: 'go' }, primaryTypeSubmit: true });
    expect(screen.getByTestId('go').getAttribute('type')).toBe('submit');
  });

  it.each([
    ['disabled', { disabled: true }, 'Block site', false],
    ['busy with a busy label', { busy: true, busyLabel: 'Blocking…' }, 'Blocking…', true],
    ['busy without a busy label', { busy: true }, 'Block site', true],
  ])('while %s it is disabled and reads %j', (_case, extra, text, spinning) => {
    const onClick = vi.fn();
    renderModal({ primary: { label: 'Block site', icon: Trash2, onClick, testid: 'go', ...extra } });
    const button = screen.getByTestId('go') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe(text);
    const icon = button.querySelector('svg')!;
    expect(icon.getAttribute('width')).toBe('13');
    expect(icon.classList.contains('busy-button__spin')).toBe(spinning);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('takes the danger style instead of the primary one', () => {
    renderModal({ primary: { label: 'Delete', danger: true, testid: 'go' } });
    const button = screen.getByTestId('go');
    expect(button.className).toContain('modal__danger');
    expect(button.className).not.toContain('btn-primary');
  });
});

describe('Modal closing', () => {
  function backdrop(): HTMLElement {
    return screen.getByRole('dialog').parentElement!;
  }

  it('closes on a mouse press directly on the backdrop', () => {
    const { onClose } = renderModal();
    fireEvent.mouseDown(backdrop());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stays open for a press inside the dialog that is released on the backdrop', () => {
    const { onClose } = renderModal();
    fireEvent.mouseDown(screen.getByLabelText('Domain'));
    fireEvent.mouseUp(backdrop());
    fireEvent.click(backdrop());
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on Escape and keeps the key from the page below', () => {
    const below = vi.fn();
    window.addEventListener('keydown', below);
    try {
      const { onClose } = renderModal();
      const event = fireEvent.keyDown(screen.getByLabelText('Domain'), { key: 'Escape' });
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(event).toBe(false);
      expect(below).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', below);
    }
  });

  it('closes only the newest of two open dialogs on Escape', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Modal open onClose={outer} title="Outer">
          a
        </Modal>
        <Modal open onClose={inner} title="Inner">
          b
        </Modal>
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it('ignores Escape while closed and other keys while open', () => {
    const { onClose, rerender } = renderModal({ open: false });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    rerender(
      <Modal open onClose={onClose} title="T">
        x
      </Modal>,
    );
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('Modal focus', () => {
  function Harness() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <Modal
          open={open}
          onClose={() => setOpen(false)}
          title="Edit"
          primary={{ label: 'Save', onClick: () => setOpen(false) }}
        >
          <input aria-label="Name" data-autofocus />
        </Modal>
      </>
    );
  }

  it('starts on the data-autofocus field, wraps Tab both ways, and returns focus to the opener', () => {
    render(<Harness />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);

    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    const save = screen.getByRole('button', { name: 'Save' });
    const close = screen.getByRole('button', { name: 'Close' });

    save.focus();
    fireEvent.keyDown(save, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(save);

    fireEvent.keyDown(save, { key: 'Escape' });
    expect(document.activeElement).toBe(opener);
  });
});
