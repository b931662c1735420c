import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ErrorBoundary } from './ErrorBoundary';

function Exploding({ error }: { error: unknown }): never {
  throw error;
}

afterEach(cleanup);

describe('ErrorBoundary', () => {
  it('passes its children through while nothing throws', () => {
    render(
      <ErrorBoundary>
        <p>all fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText('all fine')).toBeTruthy();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('replaces the screen with the error, where it happened and a reload, and logs it', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onReload = vi.fn();
    const boom = new Error('cannot read properties of undefined');
    render(
      <ErrorBoundary onReload={onReload}>
        <p>sibling</p>
        <Exploding error={boom} />
      </ErrorBoundary>,
    );

    const dialog = within(screen.getByRole('alertdialog', { name: 'Something went wrong rendering this screen.' }));
    expect(screen.queryByText('sibling')).toBeNull();
    expect(
      dialog.getByText(
        'Your data is safe on disk — reloading will bring you back to the dashboard with everything intact. If this keeps happening, please share the error from the dev console.',
      ),
    ).toBeTruthy();
    expect(dialog.getByText('cannot read properties of undefined')).toBeTruthy();
    const where = dialog.getByText('Show where this happened').closest('details')!;
    expect(where.open).toBe(false);
    expect(where.textContent).toContain('Exploding');

    expect(logged).toHaveBeenCalledWith(
      '[quorvel] uncaught render error:',
      boom,
      expect.stringContaining('Exploding'),
    );

    fireEvent.click(dialog.getByRole('button', { name: 'Reload Quorvel' }));
    expect(onReload).toHaveBeenCalledTimes(1);
  });

  it('shows a thrown value that is not an Error as text', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Exploding error="plain text failure" />
      </ErrorBoundary>,
    );
    expect(screen.getByText('plain text failure')).toBeTruthy();
  });
});
