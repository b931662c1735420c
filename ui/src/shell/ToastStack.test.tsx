import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from 'vitest';

import { useToasts } from '../stores/toasts';
import { playLeaveAnimations } from '../test/leaveAnimations';
import { ToastStack } from './ToastStack';

beforeEach(() => useToasts.getState().clear());
afterEach(() => {
  cleanup();
  useToasts.getState().clear();
});

describe('ToastStack', () => {
  it('shows each toast, oldest on top, with its kind, title and body', () => {
    render(<ToastStack />);
    act(() => {
      useToasts.getState().push({ kind: 'success', title: 'Saved', body: 'Your limit is set.', durationMs: 0 });
      useToasts.getState().push({ kind: 'error', title: 'Could not block', durationMs: 0 });
      useToasts.getState().push({ kind: 'warning', title: 'Almost there', durationMs: 0 });
    });

    const shown = [...document.querySelectorAll<HTMLElement>('.toast-stack__toast')];
    expect(shown.map((t) => t.querySelector('.toast-stack__title')?.textContent)).toEqual([
      'Saved',
      'Could not block',
      'Almost there',
    ]);
    expect(shown.map((t) => [t.getAttribute('role'), t.className])).toEqual([
      ['status', expect.stringContaining('toast-stack__toast--success')],
      ['alert', expect.stringContaining('toast-stack__toast--error')],
      ['status', expect.stringContaining('toast-stack__toast--warning')],
    ]);
    expect(within(shown[0]!).getByText('Your limit is set.')).toBeTruthy();
    expect(shown[1]!.querySelector('.toast-stack__body')).toBeNull();
  });

  it('dismisses only the toast whose button was pressed', async () => {
    render(<ToastStack />);
    act(() => {
      useToasts.getState().push({ kind: 'info', title: 'First', durationMs: 0 });
      useToasts.getState().push({ kind: 'info', title: 'Second', durationMs: 0 });
    });

    const first = screen.getByText('First').closest('[role="status"]') as HTMLElement;
    fireEvent.click(within(first).getByRole('button', { name: 'Dismiss' }));

    expect(useToasts.getState().toasts.map((t) => t.title)).toEqual(['Second']);
    await waitFor(() => expect(screen.queryByText('First')).toBeNull());
    expect(screen.getByText('Second')).toBeTruthy();
  });
});

describe('ToastStack coming and going', () => {
  const titles = () =>
    [...document.querySelectorAll<HTMLElement>('.toast-stack__toast')].map((t) => [
      t.querySelector('.toast-stack__title')?.textContent,
      t.dataset.motion,
    ]);
  const push = (title: string) => useToasts.getState().push({ kind: 'info', title, durationMs: 0 });

  it('keeps a dismissed toast in its place until its leave animation ends', async () => {
    const played = playLeaveAnimations();
    onTestFinished(played.restore);
    render(<ToastStack />);
    let first = '';
    act(() => {
      first = push('First');
      push('Second');
    });
    act(() => useToasts.getState().dismiss(first));
    act(() => {
      push('Third');
    });
    expect(titles()).toEqual([
      ['First', 'leave'],
      ['Second', 'enter'],
      ['Third', 'enter'],
    ]);

    await act(async () => played.end());
    expect(titles()).toEqual([
      ['Second', 'enter'],
      ['Third', 'enter'],
    ]);
  });

  it('shows the toasts already there at its first render in place, and animates the later ones in', () => {
    act(() => {
      push('Early');
    });
    render(<ToastStack />);
    act(() => {
      push('Late');
    });
    expect(titles()).toEqual([
      ['Early', undefined],
      ['Late', 'enter'],
    ]);
  });
});
