import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type ToastsModule = typeof import('./toasts');

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);

let mod: ToastsModule;
const list = () => mod.useToasts.getState().toasts;

async function setDndSession(enabled: boolean, active: boolean): Promise<void> {
  const { useDnd } = await import('./dnd');
  const { useFocusSession } = await import('./focusSession');
  useDnd.setState({ enabled });
  useFocusSession.setState({ active });
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  vi.resetModules();
  mod = await import('./toasts');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('do-not-disturb during a session', () => {
  it.each(['success', 'info', 'warning'] as const)('drops %s toasts', async (kind) => {
    await setDndSession(true, true);
    expect(mod.toast[kind]('Saved')).toBe('');
    expect(mod.useToasts.getState().push({ kind, title: 'Saved' })).toBe('');
    expect(list()).toEqual([]);
  });

  it('still shows errors', async () => {
    await setDndSession(true, true);
    expect(mod.toast.error('Could not save', 'disk full')).not.toBe('');
    expect(list()).toMatchObject([{ kind: 'error', title: 'Could not save', body: 'disk full' }]);
  });

  it('keeps a notice that stands in for the desktop\'s own', async () => {
    await setDndSession(true, true);
    expect(mod.useToasts.getState().push({ kind: 'warning', title: 'Closing Slack', evenInDnd: true })).not.toBe('');
    expect(list()).toMatchObject([{ kind: 'warning', title: 'Closing Slack' }]);
  });

  it.each([
    ['no session runs', true, false],
    ['do-not-disturb is off', false, true],
  ])('shows everything when %s', async (_case, enabled, active) => {
    await setDndSession(enabled, active);
    mod.toast.success('a');
    mod.toast.error('b');
    expect(list().map((t) => t.kind)).toEqual(['success', 'error']);
  });
});

describe('lifetimes', () => {
  it.each([
    ['toast.success', () => mod.toast.success('x'), 4000],
    ['toast.info', () => mod.toast.info('x', 'body'), 4000],
    ['toast.warning', () => mod.toast.warning('x'), 4000],
    ['toast.error', () => mod.toast.error('x'), 6000],
    ['push of an error without a duration', () => mod.useToasts.getState().push({ kind: 'error', title: 'x' }), 4000],
    ['a given duration', () => mod.toast.success('x', undefined, 1500), 1500],
  ])('%s lasts its time', (_case, show, ms) => {
    const id = show();
    expect(list()).toMatchObject([{ id, durationMs: ms }]);
    vi.advanceTimersByTime(ms - 1);
    expect(list()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(list()).toEqual([]);
  });

  it('a duration of 0 stays until dismissed', () => {
    const id = mod.toast.error('x', undefined, 0);
    vi.advanceTimersByTime(24 * 3600_000);
    expect(list()).toHaveLength(1);
    mod.useToasts.getState().dismiss(id);
    expect(list()).toEqual([]);
  });

  it('an early dismiss leaves the later timer harmless, and clear empties the list', () => {
    const first = mod.toast.info('first');
    mod.toast.info('second', undefined, 0);
    mod.useToasts.getState().dismiss(first);
    vi.advanceTimersByTime(4000);
    expect(() => mod.useToasts.getState().dismiss('t_0_0')).not.toThrow();
    expect(list().map((t) => t.title)).toEqual(['second']);
    mod.useToasts.getState().clear();
    expect(list()).toEqual([]);
  });
});

describe('ids and order', () => {
  it('are unique within one millisecond, carry the time and keep push order', () => {
    const ids = [mod.toast.info('a'), mod.toast.info('b'), mod.toast.error('c')];
    expect(new Set(ids).size).toBe(3);
    for (const id of ids) expect(id).toMatch(new RegExp(`^t_${T0}_\\d+$`));
    expect(list().map((t) => t.id)).toEqual(ids);
  });

  it('omit an absent body', () => {
    mod.toast.success('x');
    expect('body' in list()[0]!).toBe(false);
  });
});
