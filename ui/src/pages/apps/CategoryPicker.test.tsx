import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { CategoryPicker } from './CategoryPicker';

afterEach(cleanup);

function setup(value = 'games') {
  const onChange = vi.fn();
  render(
    <>
      <CategoryPicker value={value} onChange={onChange} />
      <button type="button">Elsewhere</button>
    </>,
  );
  const button = screen.getAllByRole('button')[0] as HTMLButtonElement;
  return { onChange, button };
}

const listbox = () => screen.queryByRole('listbox', { name: 'Category' });
const focusedLabel = () => document.activeElement?.textContent;
const key = (k: string) => fireEvent.keyDown(document.activeElement as Element, { key: k });

describe('CategoryPicker', () => {
  it('opens a list of every category with the current one marked and focused', () => {
    const { button } = setup('games');
    expect(button.title).toBe('Change category (currently Games)');
    fireEvent.click(button);

    const list = listbox();
    expect(list?.id).toBe('quorvel-category-listbox');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Work', 'Social', 'Entertainment', 'Games', 'Browsers', 'Other']);
    expect(options.map((o) => o.getAttribute('aria-selected'))).toEqual(['false', 'false', 'false', 'true', 'false', 'false']);
    expect(focusedLabel()).toBe('Games');
  });

  it('moves with the arrows, stopping at the ends, and jumps with Home and End', () => {
    const { button } = setup('browsers');
    fireEvent.click(button);
    const path: (string | null | undefined)[] = [];
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Home', 'ArrowUp', 'ArrowDown', 'End', 'ArrowUp']) {
      key(k);
      path.push(focusedLabel());
    }
    expect(path).toEqual(['Other', 'Other', 'Other', 'Work', 'Work', 'Social', 'Other', 'Browsers']);
  });

  it('closes on Escape and gives the focus back to its button, choosing nothing', () => {
    const { button, onChange } = setup();
    fireEvent.click(button);
    key('ArrowDown');
    key('Escape');
    expect(listbox()).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    ['Enter on the focused option', () => key('Enter')],
    ['a click on it', () => fireEvent.click(screen.getByRole('option', { name: 'Social' }))],
  ])('chooses with %s, closes and returns the focus', (_case, pick) => {
    const { button, onChange } = setup('work');
    fireEvent.click(button);
    key('ArrowDown');
    act(pick);
    expect(onChange).toHaveBeenCalledWith('social');
    expect(listbox()).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('closes on Tab and on a press outside, but not on a press inside the list', () => {
    const { button } = setup();
    fireEvent.click(button);
    key('Tab');
    expect(listbox()).toBeNull();

    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole('option', { name: 'Work' }));
    expect(listbox()).not.toBeNull();
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(listbox()).toBeNull();
  });

  it('shows a category it does not know as Other', () => {
    const { button } = setup('productivity');
    expect(button.textContent).toBe('Other');
    fireEvent.click(button);
    expect(focusedLabel()).toBe('Other');
  });

  it('goes above its button when there is no room below', () => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(600);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(800);
    const { button } = setup();
    vi.spyOn(button, 'getBoundingClientRect').mockReturnValue({
      top: 500,
      bottom: 524,
      left: 700,
      right: 780,
      width: 80,
      height: 24,
      x: 700,
      y: 500,
      toJSON: () => ({}),
    });
    fireEvent.click(button);
    const style = (listbox() as HTMLElement).style;
    expect([style.top, style.left]).toEqual([`${500 - 6 - 220}px`, `${800 - 224 - 8}px`]);
  });
});
