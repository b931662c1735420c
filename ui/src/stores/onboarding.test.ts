import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type OnboardingModule = typeof import('./onboarding');

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);

let shell: FakeShell;
let mod: OnboardingModule;
let settings: Map<string, string>;
// Per-call overrides of set_setting, by key.
let failWrite: Record<string, () => Promise<never> | Promise<null>>;
let failRead = false;

const store = () => mod.useOnboarding.getState();
const writes = () =>
  shell.calls.filter((c) => c.cmd === 'set_setting').map((c) => [c.args?.key, c.args?.value] as const);

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
  settings = new Map();
  failWrite = {};
  failRead = false;
  shell = installFakeShell();
  shell.answer = (cmd, args) => {
    const key = String(args?.key);
    if (cmd === 'get_setting') return failRead ? Promise.reject('no db') : (settings.get(key) ?? null);
    if (cmd === 'set_setting') {
      const scripted = failWrite[key];
      if (scripted) return scripted();
      settings.set(key, String(args?.value));
    }
    return null;
  };
  vi.resetModules();
  mod = await import('./onboarding');
});

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe('hydrate', () => {
  it('starts unhydrated on the first step', () => {
    expect(store()).toMatchObject({ name: '', completed: false, step: 'welcome', hydrated: false });
    expect(mod.ONBOARDING_STEPS).toEqual(['welcome', 'import', 'name', 'extension']);
  });

  it.each([
    ['nothing stored', {}, { completed: false, name: '', step: 'welcome' }],
    [
      'a finished flow',
      { onboarding_completed: 'true', user_name: 'Ada', onboarding_step: 'done' },
      { completed: true, name: 'Ada', step: 'done' },
    ],
    ['a flow halfway', { onboarding_completed: 'false', onboarding_step: 'name' }, { completed: false, step: 'name' }],
    ['an empty step', { onboarding_step: '' }, { step: 'welcome' }],
    ['"completed" other than "true"', { onboarding_completed: 'yes' }, { completed: false }],
  ])('with %s', async (_case, stored, expected) => {
    settings = new Map(Object.entries(stored));
    await store().hydrate();
    expect(store()).toMatchObject({ ...expected, hydrated: true });
  });

  it('treats failed reads as absent', async () => {
    failRead = true;
    await store().hydrate();
    expect(store()).toMatchObject({ completed: false, name: '', step: 'welcome', hydrated: true });
  });
});

describe('next', () => {
  it('advances once per 220 ms and stores each step', async () => {
    await store().next();
    expect(store().step).toBe('import');

    vi.setSystemTime(T0 + 219);
    await store().next();
    expect(store().step).toBe('import');

    vi.setSystemTime(T0 + 220);
    await store().next();
    expect(store().step).toBe('name');
    expect(writes()).toEqual([
      ['onboarding_step', 'import'],
      ['onboarding_step', 'name'],
    ]);
  });

  it.each(['extension', 'done'] as const)('does nothing on "%s"', async (step) => {
    mod.useOnboarding.setState({ step });
    await store().next();
    expect(store().step).toBe(step);
    expect(writes()).toEqual([]);
    // Nothing moved, so no guard was set either.
    mod.useOnboarding.setState({ step: 'welcome' });
    await store().next();
    expect(store().step).toBe('import');
  });
});

describe('finishing and starting over', () => {
  it.each(['finish', 'skip'] as const)('%s completes the flow and stores completion before the step', async (action) => {
    mod.useOnboarding.setState({ step: 'name' });
    await store()[action]();
    expect(store()).toMatchObject({ completed: true, step: 'done' });
    expect(writes()).toEqual([
      ['onboarding_completed', 'true'],
      ['onboarding_step', 'done'],
    ]);
  });

  it('reset returns to the first step and keeps the stored name', async () => {
    mod.useOnboarding.setState({ name: 'Ada', completed: true, step: 'done' });
    await store().reset();
    expect(store()).toMatchObject({ name: 'Ada', completed: false, step: 'welcome', hydrated: true });
    expect(writes()).toEqual([
      ['onboarding_step', 'welcome'],
      ['onboarding_completed', 'false'],
    ]);
  });

  it.each(['onboarding_completed', 'onboarding_step'])(
    'reset rejects with the error and restores the state, in memory and stored, when writing %s fails',
    async (key) => {
      settings.set('onboarding_completed', 'true');
      settings.set('onboarding_step', 'done');
      failWrite[key] = () => Promise.reject('disk full');
      mod.useOnboarding.setState({ name: 'Ada', completed: true, step: 'done', hydrated: true });
      await expect(store().reset()).rejects.toBe('disk full');
      expect(store()).toMatchObject({ name: 'Ada', completed: true, step: 'done' });
      // What the next start reads: the flow stays finished.
      expect(Object.fromEntries(settings)).toEqual({ onboarding_completed: 'true', onboarding_step: 'done' });
    },
  );

  it.each([
    ['setStep', () => store().setStep('name'), { step: 'name' }],
    ['finish', () => store().finish(), { completed: true, step: 'done' }],
    ['skip', () => store().skip(), { completed: true, step: 'done' }],
  ])('%s ignores failed writes and keeps its state', async (_case, action, expected) => {
    failWrite.onboarding_step = () => Promise.reject('disk full');
    failWrite.onboarding_completed = () => Promise.reject('disk full');
    await expect(action()).resolves.toBeUndefined();
    expect(store()).toMatchObject(expected);
  });
});

describe('setName', () => {
  it('sets the name and stores it', async () => {
    await store().setName('Ada');
    expect(store().name).toBe('Ada');
    expect(writes()).toEqual([['user_name', 'Ada']]);
  });

  it('rejects with the error and puts the previous name back', async () => {
    mod.useOnboarding.setState({ name: 'Ada' });
    failWrite.user_name = () => Promise.reject('disk full');
    await expect(store().setName('Grace')).rejects.toBe('disk full');
    expect(store().name).toBe('Ada');
  });

  it('a failed write leaves a newer name alone', async () => {
    const first = deferred<null>();
    failWrite.user_name = () => first.promise;
    const failing = store().setName('Gr');
    delete failWrite.user_name;
    await store().setName('Grace');
    first.reject('disk full');
    await expect(failing).rejects.toBe('disk full');
    expect(store().name).toBe('Grace');
  });
});

describe('the boot page\'s copy of "finished"', () => {
  const mirrored = () => localStorage.getItem(mod.ONBOARDING_DONE_STORAGE_KEY);
  afterEach(() => localStorage.clear());

  it.each<[string, string | null, (s: ReturnType<typeof store>) => Promise<void>, string | null]>([
    ['hydrating a finished flow', null, async (s) => {
      settings.set('onboarding_completed', 'true');
      await s.hydrate();
    }, 'true'],
    ['hydrating an unfinished flow over a stale copy', 'true', (s) => s.hydrate(), null],
    ['hydrating with the backend out of reach', 'true', async (s) => {
      failRead = true;
      await s.hydrate();
    }, null],
    ['finishing', null, (s) => s.finish(), 'true'],
    ['skipping', null, (s) => s.skip(), 'true'],
    ['starting over', 'true', (s) => s.reset(), null],
  ])('%s leaves it %s → %s', async (_case, before, act, after) => {
    if (before !== null) localStorage.setItem(mod.ONBOARDING_DONE_STORAGE_KEY, before);
    await act(store());
    expect(mirrored()).toBe(after);
    expect(mod.onboardingKnownDone()).toBe(after === 'true');
  });

  // Whether the page under the welcome must wait: until the flow is known to be finished.
  it.each<[string, string | null, Partial<ReturnType<typeof store>>, boolean]>([
    ['a returning start before the backend answers', 'true', {}, false],
    ['a first run before the backend answers', null, {}, true],
    ['a flow the backend says is unfinished', null, { hydrated: true }, true],
    ['a stale copy the backend contradicts', 'true', { hydrated: true }, true],
    ['a flow the backend says is finished', null, { hydrated: true, completed: true }, false],
    ['a flow finished just now', null, { hydrated: true, completed: true, step: 'done' }, false],
  ])('the welcome may cover the window: %s', (_case, stored, state, covers) => {
    if (stored !== null) localStorage.setItem(mod.ONBOARDING_DONE_STORAGE_KEY, stored);
    mod.useOnboarding.setState(state);
    expect(mod.welcomeMayCover(store())).toBe(covers);
  });

  it('is put back when starting over cannot be stored', async () => {
    settings.set('onboarding_completed', 'true');
    await store().hydrate();
    failWrite.onboarding_step = () => Promise.reject('disk full');
    await expect(store().reset()).rejects.toBe('disk full');
    expect(mirrored()).toBe('true');
  });
});
