import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { removeFakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import { advance, installBackend, loadFlow, NOW, showFlow, type Backend } from '../../test/onboardingFlow';

// The import step has its own tests; here it only needs a way back and a way to fail.
const importStep = vi.hoisted(() => ({ fails: false }));
vi.mock('./import/ImportStep', () => ({
  ImportStep({ onBack }: { onBack: () => void }) {
    if (importStep.fails) throw new Error('history file is locked');
    return (
      <div>
        <h2>Import</h2>
        <button type="button" onClick={onBack}>
          Back
        </button>
      </div>
    );
  },
}));

let backend: Backend;

const heading = () => screen.queryByRole('heading')?.textContent ?? null;
const button = (name: string) => screen.getByRole('button', { name });
const dot = (n: number) => screen.getByLabelText(`Step ${n}`);
const stepNow = (flow: Awaited<ReturnType<typeof loadFlow>>) => flow.useOnboarding.getState().step;

beforeAll(async () => {
  await import('../Onboarding');
}, 30000);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  MotionGlobalConfig.skipAnimations = true;
  importStep.fails = false;
  backend = installBackend();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  MotionGlobalConfig.skipAnimations = false;
});

describe('when the overlay shows', () => {
  it('stays away until the stored progress is known, then opens at the stored step', async () => {
    backend.settings.set('onboarding_step', 'name');
    const flow = await loadFlow();
    render(<flow.Onboarding />);
    await settle();
    expect(screen.queryByTestId('onboarding')).toBeNull();

    await act(() => flow.useOnboarding.getState().hydrate());

    expect(screen.getByTestId('onboarding')).toBeTruthy();
    expect(heading()).toBe("What's your name?");
    expect(screen.getByText('Step 3 of 4')).toBeTruthy();
  });

  it('never shows for a finished flow, and comes back at the start after a reset', async () => {
    const flow = await showFlow(backend, { onboarding_completed: 'true', onboarding_step: 'done', user_name: 'Ada' });
    expect(screen.queryByTestId('onboarding')).toBeNull();

    await act(() => flow.useOnboarding.getState().reset());

    expect(heading()).toBe("Hi, I'm Quorvel.");
    expect(screen.getByText('Step 1 of 4')).toBeTruthy();
  });

  it('offers the stored name again when the setup is run a second time', async () => {
    const flow = await showFlow(backend, { onboarding_completed: 'true', onboarding_step: 'done', user_name: 'Ada' });

    await act(() => flow.useOnboarding.getState().reset());
    await act(() => flow.useOnboarding.getState().setStep('name'));

    expect(heading()).toBe("What's your name?");
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Your name' }).value).toBe('Ada');
    expect(button('Continue').hasAttribute('disabled')).toBe(false);
    expect(backend.settings.get('user_name')).toBe('Ada');
  });

  it('disappears at once when the flow is finished from elsewhere', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'import' });
    await act(() => flow.useOnboarding.getState().finish());
    expect(screen.queryByTestId('onboarding')).toBeNull();
  });

  it('shows the welcome for a step it does not know, and still leads on from there', async () => {
    // A reset whose second write failed leaves "done" stored beside "false".
    const flow = await showFlow(backend, { onboarding_completed: 'false', onboarding_step: 'done' });
    expect(heading()).toBe("Hi, I'm Quorvel.");
    expect(screen.getByText('Welcome')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Step / })).toBeNull();

    await click(button('Get started'));

    expect(stepNow(flow)).toBe('import');
    expect(screen.getByText('Step 2 of 4')).toBeTruthy();
  });

  it('shows the welcome texts and the brand', async () => {
    await showFlow(backend);
    const overlay = screen.getByRole('dialog', { name: 'Welcome to Quorvel' });
    expect(overlay.textContent).toContain('Quorvel');
    expect(
      screen.getByText(
        'A calm, local-first way to see and shape your screen time. No accounts, no telemetry, no judgment.',
      ),
    ).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Local-first',
      'Reads your browser history',
      'No accounts',
    ]);
  });
});

describe('its entrance', () => {
  // Under the splash the layer must be opaque from its first frame: the splash fades over it.
  it.each([
    ['stands in place under the boot splash', true, null],
    ['fades in over a page', false, 'enter'],
  ])('%s', async (_case, splash, motion) => {
    const cover = document.createElement('div');
    cover.id = 'boot-splash';
    if (splash) document.body.append(cover);
    try {
      await showFlow(backend);
      expect(screen.getByTestId('onboarding').getAttribute('data-motion')).toBe(motion);
    } finally {
      cover.remove();
    }
  });
});

describe('moving through the steps', () => {
  it('moves one step for two quick clicks on "Get started"', async () => {
    const flow = await showFlow(backend);
    const start = button('Get started');

    await act(async () => {
      fireEvent.click(start);
      fireEvent.click(start);
    });
    await settle();

    expect(stepNow(flow)).toBe('import');
    expect(backend.writes('onboarding_step')).toEqual(['import']);
    expect(heading()).toBe('Import');
    expect(screen.getByText('Step 2 of 4')).toBeTruthy();
  });

  it('draws reached steps as bars, and only earlier ones are buttons back', async () => {
    await showFlow(backend, { onboarding_step: 'name' });

    expect(screen.getAllByRole('button', { name: /^Step / }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Step 1',
      'Step 2',
    ]);
    expect(dot(1).getAttribute('title')).toBe('Back to step 1');
    expect(dot(2).getAttribute('title')).toBe('Back to step 2');
    expect(dot(3).getAttribute('aria-current')).toBe('step');
    expect(dot(4).tagName).not.toBe('BUTTON');
    expect([1, 2, 3, 4].map((n) => dot(n).classList.contains('onboarding-progress__dot--reached'))).toEqual([
      true,
      true,
      true,
      false,
    ]);
  });

  it('jumps back to the welcome from the first dot, and the current dot does nothing', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'name' });

    await click(dot(3));
    expect(stepNow(flow)).toBe('name');
    expect(backend.writes('onboarding_step')).toEqual([]);

    await click(dot(1));
    expect(stepNow(flow)).toBe('welcome');
    expect(backend.writes('onboarding_step')).toEqual(['welcome']);
    expect(heading()).toBe("Hi, I'm Quorvel.");
    expect(screen.getByText('Step 1 of 4')).toBeTruthy();
  });

  it('ignores a step back while the last move is still within its 220 ms', async () => {
    const flow = await showFlow(backend);
    await click(button('Get started'));

    await click(button('Back'));
    await click(dot(1));
    expect(stepNow(flow)).toBe('import');

    await advance(220);
    await click(button('Back'));
    expect(stepNow(flow)).toBe('welcome');
    expect(backend.writes('onboarding_step')).toEqual(['import', 'welcome']);
  });

  it('ignores a jump while the last one is still playing, even when the guard is already off', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'extension' });

    await click(dot(3));
    expect(stepNow(flow)).toBe('name');
    // The clock moves past the guard but no timer runs: the overlay is still mid-move.
    vi.setSystemTime(NOW + 300);
    await click(dot(2));
    expect(stepNow(flow)).toBe('name');

    await advance(220);
    await click(dot(2));
    expect(stepNow(flow)).toBe('import');
  });

  it('blocks the store’s next right after a step back', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'name', user_name: 'Ada' });
    await click(dot(2));

    await act(() => flow.useOnboarding.getState().next());
    expect(stepNow(flow)).toBe('import');
  });
});

describe('keyboard focus', () => {
  it.each([
    ['welcome', () => button('Get started')],
    ['name', () => screen.getByRole('textbox', { name: 'Your name' })],
    ['extension', () => button('Install extension')],
  ])('lands on the main control of the %s step, not on the header', async (step, control) => {
    await showFlow(backend, { onboarding_step: step });
    expect(document.activeElement).toBe(control());
  });

  it('follows the flow to the next step', async () => {
    await showFlow(backend, { onboarding_step: 'name', user_name: 'Ada' });
    await click(button('Continue'));
    expect(document.activeElement).toBe(button('Install extension'));
  });
});

describe('the name step', () => {
  it('shows the stored name and limits it to 40 characters', async () => {
    await showFlow(backend, { onboarding_step: 'name', user_name: 'Ada' });
    const field = screen.getByRole('textbox', { name: 'Your name' }) as HTMLInputElement;
    expect(field.value).toBe('Ada');
    expect(field.placeholder).toBe('Your name');
    expect(field.maxLength).toBe(40);
  });

  it('stores every keystroke but keeps "Continue" and Enter shut for a name of spaces', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'name' });
    const field = screen.getByRole('textbox', { name: 'Your name' });
    expect((button('Continue') as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field, { target: { value: ' ' } });
    fireEvent.change(field, { target: { value: '   ' } });
    await settle();
    fireEvent.keyDown(field, { key: 'Enter' });
    await click(button('Continue'));

    expect(backend.writes('user_name')).toEqual([' ', '   ']);
    expect(backend.settings.get('user_name')).toBe('   ');
    expect((button('Continue') as HTMLButtonElement).disabled).toBe(true);
    expect(stepNow(flow)).toBe('name');
  });

  it.each([
    ['Continue', () => fireEvent.click(button('Continue'))],
    ['Enter in the field', () => fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' })],
  ])('moves on with %s once the name has a letter', async (_how, proceed) => {
    const flow = await showFlow(backend, { onboarding_step: 'name' });
    fireEvent.change(screen.getByRole('textbox', { name: 'Your name' }), { target: { value: '  Ada ' } });
    await settle();

    await act(async () => proceed());
    await settle();

    expect(flow.useOnboarding.getState().name).toBe('  Ada ');
    expect(stepNow(flow)).toBe('extension');
    expect(heading()).toBe('Install extension');
  });

  it('reports a name it could not store, keeps what was typed and lets the flow go on', async () => {
    backend.writeAnswers.user_name = () => Promise.reject('disk full');
    const flow = await showFlow(backend, { onboarding_step: 'name' });
    const field = screen.getByRole('textbox', { name: 'Your name' }) as HTMLInputElement;

    fireEvent.change(field, { target: { value: 'A' } });
    await settle();

    expect(flow.toasts()).toEqual([
      { kind: 'error', title: 'Could not save your name', body: 'disk full', durationMs: 6000 },
    ]);
    expect(field.value).toBe('A');
    await click(button('Continue'));
    expect(stepNow(flow)).toBe('extension');
  });

  it('goes back to the import step', async () => {
    const flow = await showFlow(backend, { onboarding_step: 'name' });
    await click(button('Back'));
    expect(stepNow(flow)).toBe('import');
    expect(heading()).toBe('Import');
  });
});

describe('a step that fails to render', () => {
  it('is replaced by the error box while the header stays usable, and the next step starts clean', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    importStep.fails = true;
    const flow = await showFlow(backend, { onboarding_step: 'import' });

    const box = screen.getByRole('alert');
    expect(box.textContent).toContain('Something went wrong on this step');
    expect(box.textContent).toContain('history file is locked');
    expect(box.textContent).toContain('Click any Continue / Next button to recover. The next step will start fresh.');
    expect(logged).toHaveBeenCalledWith(
      '[OnboardingStepBoundary] render error caught:',
      expect.objectContaining({ message: 'history file is locked' }),
      expect.stringContaining('ImportStep'),
    );
    expect(flow.toasts()).toEqual([
      {
        kind: 'error',
        title: 'Onboarding step error',
        body: 'The step ran into an issue. Moving to the next step will recover automatically.',
        durationMs: 5000,
      },
    ]);
    expect(screen.getByText('Step 2 of 4')).toBeTruthy();

    await click(dot(1));

    expect(screen.queryByRole('alert')).toBeNull();
    expect(heading()).toBe("Hi, I'm Quorvel.");

    importStep.fails = false;
    await advance(220);
    await click(button('Get started'));
    expect(heading()).toBe('Import');
  });
});
