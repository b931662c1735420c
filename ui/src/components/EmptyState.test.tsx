import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { EmptyState } from './EmptyState';

afterEach(cleanup);

describe('EmptyState', () => {
  it('gives each drawing its own gradient ids, so two on one page do not share them', () => {
    const { container } = render(
      <>
        <EmptyState variant="apps" title="No usage yet" />
        <EmptyState variant="apps" title="No apps" />
        <EmptyState variant="calm" title="Calm" />
      </>,
    );
    const ids = Array.from(container.querySelectorAll('linearGradient, radialGradient')).map((g) => g.id);
    expect(ids).toHaveLength(3);
    expect(new Set(ids).size).toBe(3);
    for (const rect of container.querySelectorAll('rect')) {
      const ref = /^url\(#(.+)\)$/.exec(rect.getAttribute('fill') ?? '')?.[1];
      expect(ids).toContain(ref);
    }
  });

  it('shows the title, and the detail and action only when given', () => {
    const { container, rerender } = render(<EmptyState title="Nothing here" />);
    expect(screen.getByText('Nothing here')).toBeTruthy();
    expect(container.querySelector('.empty-state__detail, .empty-state__action')).toBeNull();

    rerender(<EmptyState title="Nothing here" detail="Try again." action={<button type="button">Retry</button>} />);
    expect(screen.getByText('Try again.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
  });
});
