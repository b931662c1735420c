import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AddButton, ListTools, useListView } from './ListTools';

afterEach(cleanup);

type Kind = 'all' | 'odd';
const FILTERS = [
  { id: 'all', label: 'All numbers' },
  { id: 'odd', label: 'Odd ones' },
] as const;

function renderTools(filter: Kind = 'all') {
  const onQuery = vi.fn();
  const onFilter = vi.fn();
  const view = render(
    <ListTools
      block="numbers-page"
      query="tw"
      onQuery={onQuery}
      searchLabel="Search numbers"
      placeholder="Search 12 numbers…"
      filtersLabel="Filter numbers"
      filters={FILTERS}
      counts={{ all: 12, odd: 6 }}
      filter={filter}
      onFilter={onFilter}
    >
      <span data-testid="after">Sorted</span>
    </ListTools>,
  );
  return { ...view, onQuery, onFilter };
}

describe('ListTools', () => {
  it('names the search box and the chips, and marks the chip in use', () => {
    renderTools('odd');
    const search = screen.getByRole('searchbox', { name: 'Search numbers' }) as HTMLInputElement;
    expect([search.placeholder, search.value]).toEqual(['Search 12 numbers…', 'tw']);
    const group = screen.getByRole('group', { name: 'Filter numbers' });
    const chips = within(group).getAllByRole('button');
    expect(chips.map((c) => [c.textContent, c.getAttribute('aria-pressed')])).toEqual([
      ['All numbers 12', 'false'],
      ['Odd ones 6', 'true'],
    ]);
    expect(within(group).getByRole('button', { name: 'Odd ones 6' })).toBe(chips[1]);
  });

  it('hands what is typed and the chip clicked to the page', () => {
    const { onQuery, onFilter } = renderTools();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'two' } });
    fireEvent.click(screen.getByRole('button', { name: 'Odd ones 6' }));
    expect(onQuery.mock.calls).toEqual([['two']]);
    expect(onFilter.mock.calls).toEqual([['odd']]);
  });

  it("lays out in the page's own classes, with what it is given after the chips", () => {
    const { container } = renderTools();
    const controls = container.firstElementChild as HTMLElement;
    expect(controls.className).toBe('numbers-page__controls');
    expect(Array.from(controls.children).map((c) => c.className || c.getAttribute('data-testid'))).toEqual([
      'field numbers-page__search',
      'numbers-page__filters',
      'after',
    ]);
    const counts = Array.from(controls.querySelectorAll('.chip-select span'));
    expect(counts.map((c) => c.className)).toEqual([
      'numbers-page__count nums-tabular',
      'numbers-page__count nums-tabular',
    ]);
    expect(controls.querySelector('.numbers-page__search svg')?.getAttribute('aria-hidden')).toBe('true');
  });
});

describe('AddButton', () => {
  it.each([
    ['its label', undefined, 'New schedule'],
    ['a fuller name when given', 'Add a new schedule', 'Add a new schedule'],
  ])('is a primary button named by %s, its icon hidden', (_case, ariaLabel, name) => {
    const onClick = vi.fn();
    render(<AddButton label="New schedule" aria-label={ariaLabel} onClick={onClick} />);
    const button = screen.getByRole('button', { name });
    expect([button.className, button.getAttribute('type'), button.textContent]).toEqual([
      'btn btn-primary',
      'button',
      'New schedule',
    ]);
    expect(button.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('useListView', () => {
  const ROWS = [1, 2, 3, 4, 5];
  const pick = (rows: readonly number[], query: string, filter: Kind) =>
    rows.filter((n) => (filter === 'all' || n % 2 === 1) && String(n).includes(query.trim()));

  it('starts on the filter given and keeps the rows the search and the filter leave', () => {
    const { result, rerender } = renderHook(({ rows }) => useListView(rows, pick, 'odd' as Kind), {
      initialProps: { rows: ROWS },
    });
    expect([result.current.filter, result.current.query, result.current.shown]).toEqual(['odd', '', [1, 3, 5]]);

    act(() => result.current.setQuery('3'));
    expect(result.current.shown).toEqual([3]);
    act(() => result.current.setFilter('all'));
    act(() => result.current.setQuery(''));
    expect(result.current.shown).toEqual(ROWS);

    // The same rows keep the same list, so what is memoised on it holds.
    const shown = result.current.shown;
    rerender({ rows: ROWS });
    expect(result.current.shown).toBe(shown);
    rerender({ rows: [...ROWS, 7] });
    expect(result.current.shown).toEqual([...ROWS, 7]);
  });
});
