import { describe, expect, it } from 'vitest';
import { focusSessionLabel } from '../../stores/focusPresets';

import {
  avatarLetter,
  countText,
  displayName,
  formatVisitDate,
  historyStart,
  isNameChanged,
  lastOpenedText,
  longestText,
  recordedCounts,
  sessionButtonText,
  streakLine,
  streakOf,
  streakUnit,
  type Streak,
} from './rows';

const streak = (currentDays: number, longestDays = currentDays, lastVisitDate: string | null = null): Streak => ({
  currentDays,
  longestDays,
  lastVisitDate,
});

describe('name', () => {
  it.each([
    ['Ann', 'Ann', 'A'],
    ['  bob  ', 'bob', 'B'],
    ['', 'Quorvel user', 'A'],
    ['   ', 'Quorvel user', 'A'],
    ['élodie', 'élodie', 'É'],
    ['🦊 fox', '🦊 fox', '🦊'],
  ])('%j shows as %j with the letter %j', (name, shown, letter) => {
    expect(displayName(name)).toBe(shown);
    expect(avatarLetter(name)).toBe(letter);
  });

  it.each([
    ['Ann', 'Ann', false],
    [' Ann ', 'Ann', false],
    ['Ann', '  Ann', false],
    ['   ', '', false],
    ['ann', 'Ann', true],
    ['', 'Ann', true],
    ['Ann B', 'Ann', true],
  ])('%j against the stored %j counts as changed: %s', (input, stored, changed) => {
    expect(isNameChanged(input, stored)).toBe(changed);
  });
});

describe('streak', () => {
  it('reads missing numbers as 0 and a missing or empty date as none', () => {
    expect(streakOf({ days: 4, longest_days: 9, last_visit_date: '2026-03-09' })).toEqual(streak(4, 9, '2026-03-09'));
    expect(streakOf({})).toEqual(streak(0, 0, null));
    expect(streakOf(null)).toEqual(streak(0, 0, null));
    expect(streakOf({ days: Number.NaN, longest_days: 2, last_visit_date: '' })).toEqual(streak(0, 2, null));
  });

  it.each<[string, Streak | null, boolean, string, string]>([
    ['the first read runs', null, false, '…', 'Loading your streak…'],
    ['the first read failed', null, true, '', "We couldn't read your streak. Restart Quorvel and try again."],
    [
      'no days yet',
      streak(0),
      false,
      'days in a row',
      'Open Quorvel today to start your streak. A day counts the moment you open the app — no timer needed.',
    ],
    ['one day', streak(1), false, 'day in a row', 'One day in a row. Open Quorvel tomorrow to keep it going.'],
    ['two days', streak(2), false, 'days in a row', 'Keep the chain going. Every day you open Quorvel counts.'],
    // A later failure keeps the last streak and its texts.
    ['a failure after a read', streak(1), true, 'day in a row', 'One day in a row. Open Quorvel tomorrow to keep it going.'],
  ])('when %s', (_case, value, failed, unit, line) => {
    expect(streakUnit(value, failed)).toBe(unit);
    expect(streakLine(value, failed)).toBe(line);
  });

  it.each<[Streak | null, string]>([
    [null, 'Longest — days'],
    [streak(0, 0), 'Longest 0 days'],
    [streak(1, 1), 'Longest 1 day'],
    [streak(1, 12), 'Longest 12 days'],
  ])('%j reads %j', (value, text) => {
    expect(longestText(value)).toBe(text);
  });
});

describe('formatVisitDate', () => {
  it.each([
    ['2026-03-09', 'March 9, 2026'],
    ['2024-02-29', 'February 29, 2024'],
    ['0099-12-31', 'December 31, 99'],
  ])('%j is a local long date', (date, text) => {
    expect(formatVisitDate(date, 'en-US')).toBe(text);
  });

  it('follows the locale’s order', () => {
    expect(formatVisitDate('2026-03-09', 'en-GB')).toBe('9 March 2026');
    expect(formatVisitDate('2026-03-09', 'de-DE')).toBe('9. März 2026');
  });

  it.each([
    '2026-00-10',
    '2026-03-00',
    '0000-03-09',
    '2026-xx-09',
    '2026-03',
    '',
    'yesterday',
    '2026-13-01',
    '2026-02-30',
    '2026-03-09-1',
  ])('%j is shown as it is', (date) => {
    expect(formatVisitDate(date, 'en-US')).toBe(date);
  });

  it('says "—" when there is no date', () => {
    expect(lastOpenedText(null)).toBe('Last opened —');
    expect(lastOpenedText(streak(3))).toBe('Last opened —');
    expect(lastOpenedText(streak(3, 3, '2026-03-09'), 'en-US')).toBe('Last opened March 9, 2026');
    expect(lastOpenedText(streak(3, 3, '2026-00-10'), 'en-US')).toBe('Last opened 2026-00-10');
  });
});

describe('counts', () => {
  const row = (date: string) => ({ date, site_seconds: 60, app_seconds: 60 });

  it.each([
    ['no rows: today only', [], '2026-03-09'],
    ['the earliest of unsorted rows', [row('2026-02-01'), row('2025-04-30'), row('2026-03-09')], '2025-04-30'],
    ['rows without a date are skipped', [{ ...row(''), date: '' }, row('2026-01-05')], '2026-01-05'],
  ])('the sites window starts at %s', (_case, rows, start) => {
    expect(historyStart(rows, '2026-03-09')).toBe(start);
  });

  it('counts each list and shows "—" for a count not yet read', () => {
    expect(recordedCounts([1, 2], ['a', 'b', 'c'], [], [row('2026-03-09')])).toEqual({
      appsTracked: 2,
      sitesSeen: 3,
      sessions: 0,
      daysOfHistory: 1,
    });
    expect(countText(undefined)).toBe('—');
    expect(countText(0)).toBe('0');
  });
});

describe('focus session', () => {
  it.each([
    [25, 'Start a 25-minute session', '25 min'],
    [45, 'Start a 45-minute session', '45 min'],
    // Not a preset: named like one all the same.
    [50, 'Start a 50-minute session', '50 min'],
  ])('%i minutes', (minutes, text, label) => {
    expect(sessionButtonText(minutes)).toBe(text);
    expect(focusSessionLabel(minutes)).toBe(label);
  });
});
