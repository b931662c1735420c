import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { BlockScheduleValues } from '../lib/appLimits';
import { deferred, flush } from '../test/fakeShell';
import { BlockScheduleModal, LIMIT_PRESETS, type BlockScheduleModalProps } from './BlockScheduleModal';

afterEach(cleanup);

const INVALID_SUMMARY = 'Choose a time limit and at least one day to see what this block will do.';

function renderModal(props: Partial<BlockScheduleModalProps> = {}) {
  const onClose = vi.fn();
  const onSave = vi.fn<(values: BlockScheduleValues) => Promise<void>>(async () => {});
  const all: BlockScheduleModalProps = { open: true, onClose, onSave, appName: 'Slack', isEdit: false, ...props };
  const utils = render(<BlockScheduleModal {...all} />);
  return { ...utils, onClose: all.onClose as typeof onClose, onSave: all.onSave as typeof onSave, props: all };
}

const minutesField = () => screen.getByRole('spinbutton', { name: 'Daily limit in minutes' }) as HTMLInputElement;
const primary = (name = 'Set limit') => screen.getByRole('button', { name }) as HTMLButtonElement;
const day = (name: string) => screen.getByRole('button', { name });
const pressed = (el: HTMLElement) => el.getAttribute('aria-pressed') === 'true';

describe('BlockScheduleModal first values', () => {
  it('starts at 60 minutes, every day, soft, warning 5 without initial values', async () => {
    const { onSave, onClose } = renderModal();
    expect(screen.getByRole('dialog', { name: 'Set a limit on Slack' })).toBeTruthy();
    expect(minutesField().value).toBe('60');
    expect(screen.getByText('= 1h')).toBeTruthy();
    expect(pressed(screen.getByRole('button', { name: '1h' }))).toBe(true);
    for (const d of ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']) expect(pressed(day(d))).toBe(true);
    expect((screen.getByRole('radio', { name: /Nudge me first/ }) as HTMLInputElement).checked).toBe(true);
    expect(
      screen.getByText(
        'Slack is capped at 1h on every day. The counter resets at midnight. Quorvel asks you to take a break when you pass the limit — it never closes anything on its own.',
      ),
    ).toBeTruthy();

    await act(async () => {
      fireEvent.click(primary());
      await flush();
    });
    expect(onSave).toHaveBeenCalledWith({ minutes: 60, daysOfWeek: 127, warningMinutes: 5, blockMode: 'soft' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('edits the given values and hands the warning minutes back unchanged', async () => {
    const { onSave } = renderModal({
      isEdit: true,
      initial: { minutes: 90, daysOfWeek: 31, warningMinutes: 12, blockMode: 'hard' },
    });
    expect(screen.getByRole('dialog', { name: 'Edit limit · Slack' })).toBeTruthy();
    expect(minutesField().value).toBe('90');
    expect(pressed(day('Fri'))).toBe(true);
    expect(pressed(day('Sat'))).toBe(false);
    expect(
      screen.getByText(
        'Slack closes once you pass 1h 30m on Monday, Tuesday, Wednesday, Thursday and Friday. The counter resets at midnight. Quorvel warns you 10 seconds before it closes, and you can extend the limit or keep the app open at that point.',
      ),
    ).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '2h' }));
    fireEvent.click(day('Sat'));
    fireEvent.click(screen.getByRole('radio', { name: /Nudge me first/ }));
    await act(async () => {
      fireEvent.click(primary('Save limit'));
      await flush();
    });
    expect(onSave).toHaveBeenCalledWith({ minutes: 120, daysOfWeek: 63, warningMinutes: 12, blockMode: 'soft' });
  });

  it('is filled again when it reopens and when its first values change while open', () => {
    const { rerender, props } = renderModal({ initial: { minutes: 30 } });
    fireEvent.change(minutesField(), { target: { value: '45' } });
    fireEvent.click(day('Mon'));
    expect(minutesField().value).toBe('45');

    rerender(<BlockScheduleModal {...props} open={false} />);
    rerender(<BlockScheduleModal {...props} open />);
    expect(minutesField().value).toBe('30');
    expect(pressed(day('Mon'))).toBe(true);

    fireEvent.change(minutesField(), { target: { value: '45' } });
    rerender(<BlockScheduleModal {...props} initial={{ minutes: 240 }} />);
    expect(minutesField().value).toBe('240');
    // A new object with the same values is no change: the user's edit stays.
    fireEvent.change(minutesField(), { target: { value: '45' } });
    rerender(<BlockScheduleModal {...props} initial={{ minutes: 240 }} />);
    expect(minutesField().value).toBe('45');
  });

  it('offers the presets in order and the two modes', () => {
    renderModal();
    expect(LIMIT_PRESETS.map((p) => [p.minutes, p.label])).toEqual([
      [15, '15m'],
      [30, '30m'],
      [60, '1h'],
      [120, '2h'],
      [240, '4h'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: '15m' }));
    expect(minutesField().value).toBe('15');
    expect(pressed(screen.getByRole('button', { name: '15m' }))).toBe(true);
    expect(pressed(screen.getByRole('button', { name: '1h' }))).toBe(false);

    fireEvent.click(screen.getByRole('radio', { name: /Close it right away/ }));
    expect(
      screen.getByText('Slack closes when you go over. There is always an "extend the limit" button at that point.'),
    ).toBeTruthy();
    expect(screen.getByText(/^Slack closes once you pass 15m on every day\./)).toBeTruthy();
  });
});

describe('BlockScheduleModal validation', () => {
  it.each([
    ['1500', '1440', '= 24h'],
    ['0', '1', '= 1m'],
    ['-20', '1', '= 1m'],
    ['2.6', '3', '= 3m'],
    ['75', '75', '= 1h 15m'],
  ])('typing %s keeps %s', (typed, shown, label) => {
    renderModal();
    fireEvent.change(minutesField(), { target: { value: typed } });
    expect(minutesField().value).toBe(shown);
    expect(screen.getByText(label)).toBeTruthy();
    expect(primary().disabled).toBe(false);
  });

  it('a cleared field means 0 minutes: nothing to save', async () => {
    const { onSave } = renderModal();
    fireEvent.change(minutesField(), { target: { value: '' } });
    expect(minutesField().value).toBe('');
    expect(screen.getByText('= 0m')).toBeTruthy();
    expect(screen.getByText(INVALID_SUMMARY)).toBeTruthy();
    expect(primary().disabled).toBe(true);
    fireEvent.click(primary());
    await act(flush);
    expect(onSave).not.toHaveBeenCalled();
  });

  it('with every day cleared it warns, shows no summary and cannot save', () => {
    renderModal();
    const line = 'Pick at least one day, or the limit would never apply.';
    expect(screen.queryByText(line)).toBeNull();
    for (const d of ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']) fireEvent.click(day(d));
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByText(INVALID_SUMMARY)).toBeTruthy();
    expect(primary().disabled).toBe(true);

    fireEvent.click(day('Wed'));
    expect(screen.queryByText(line)).toBeNull();
    expect(screen.getByText(/^Slack is capped at 1h on Wednesdays\./)).toBeTruthy();
    expect(primary().disabled).toBe(false);
  });
});

describe('BlockScheduleModal saving and removing', () => {
  it('shows "Saving…" while the save runs and closes after it', async () => {
    const gate = deferred<void>();
    const { onClose } = renderModal({ onSave: () => gate.promise });
    fireEvent.click(primary());
    const busy = screen.getByRole('button', { name: 'Saving…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      gate.resolve();
      await flush();
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stays open with the user values when the save fails', async () => {
    const onSave = vi.fn(async () => {
      throw new Error('disk full');
    });
    const { onClose } = renderModal({ onSave });
    fireEvent.change(minutesField(), { target: { value: '25' } });
    await act(async () => {
      fireEvent.click(primary());
      await flush();
    });
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    expect(minutesField().value).toBe('25');
    expect(primary().disabled).toBe(false);
  });

  it('offers "Remove limit" only when editing with a remover', () => {
    const onRemove = vi.fn(async () => {});
    const { unmount } = renderModal({ isEdit: false, onRemove });
    expect(screen.queryByRole('button', { name: 'Remove limit' })).toBeNull();
    unmount();
    renderModal({ isEdit: true }).unmount();
    expect(screen.queryByRole('button', { name: 'Remove limit' })).toBeNull();
    renderModal({ isEdit: true, onRemove });
    expect(screen.getByRole('button', { name: 'Remove limit' })).toBeTruthy();
  });

  it('removes with "Removing…" while it runs, and stays open when it fails', async () => {
    const gate = deferred<void>();
    const onRemove = vi.fn(() => gate.promise);
    const { onClose } = renderModal({ isEdit: true, onRemove });
    fireEvent.click(screen.getByRole('button', { name: 'Remove limit' }));
    const busy = screen.getByRole('button', { name: 'Removing…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(onRemove).toHaveBeenCalledTimes(1);
    await act(async () => {
      gate.reject(new Error('locked'));
      await flush();
    });
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Remove limit' }) as HTMLButtonElement).disabled).toBe(false);

    onRemove.mockImplementation(async () => {});
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Remove limit' }));
      await flush();
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
