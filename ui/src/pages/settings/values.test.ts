import { describe, expect, it } from 'vitest';

import type { UpdateCheck } from '../../api';
import {
  chosenFocusChip,
  customFocusMinutes,
  installingLabel,
  updateAvailableBody,
  versionHint,
} from './values';

const MB = 1024 * 1024;

const check = (fields: Partial<UpdateCheck>): UpdateCheck => ({
  available: false,
  current_version: '0.3.2',
  latest_version: null,
  notes: null,
  message: '',
  ...fields,
});

describe('focus length', () => {
  it.each([
    [15, 15],
    [25, 25],
    [50, 50],
    [90, 90],
    [45, 'custom'],
    [5, 'custom'],
    [60, 'custom'],
  ])('%i minutes shows chip %s as chosen', (minutes, chip) => {
    expect(chosenFocusChip(minutes)).toBe(chip);
  });

  it.each([
    ['3', 5],
    ['200', 90],
    ['45', 45],
    ['50', 50],
    ['5', 5],
    ['90', 90],
    ['44.6', 45],
    ['4.4', 5],
    [' 30 ', 30],
    ['-20', 5],
    ['abc', null],
    ['', null],
    ['  ', null],
    ['12abc', null],
    ['Infinity', null],
  ])('the custom text %j gives %s', (text, minutes) => {
    expect(customFocusMinutes(text)).toBe(minutes);
  });
});

describe('installingLabel', () => {
  it.each([
    ['no progress yet', null, 'Installing…'],
    ['no total announced', { downloaded: 5 * MB, total: null }, 'Installing…'],
    ['a total of 0', { downloaded: 5 * MB, total: 0 }, 'Installing…'],
    ['nothing downloaded', { downloaded: 0, total: 100 * MB }, 'Installing… 0%'],
    ['a third, rounded down', { downloaded: 1, total: 3 }, 'Installing… 33%'],
    ['two thirds, rounded up', { downloaded: 2, total: 3 }, 'Installing… 67%'],
    ['all of it', { downloaded: 100 * MB, total: 100 * MB }, 'Installing… 100%'],
    ['150 MB of a stated 100 MB', { downloaded: 150 * MB, total: 100 * MB }, 'Installing… 100%'],
  ])('%s', (_case, progress, label) => {
    expect(installingLabel(progress)).toBe(label);
  });
});

describe('update texts', () => {
  it.each([
    [check({ available: true, latest_version: '0.4.0' }), '0.3.2 → 0.4.0'],
    [check({ available: true, latest_version: null }), '0.3.2 → ?'],
  ])('names both versions, "?" for a missing latest', (answer, body) => {
    expect(updateAvailableBody(answer)).toBe(body);
  });

  it.each([
    ['before a check, version known', null, '0.3.2', 'Quorvel v0.3.2. New versions are published on quorvel.app.'],
    ['before a check, version unknown', null, null, 'Quorvel. New versions are published on quorvel.app.'],
    ['after a check', check({ message: 'You are on the latest version.' }), '0.3.2', 'Current v0.3.2 — You are on the latest version.'],
    ['after a check without a message', check({ current_version: '0.3.1' }), '0.3.2', 'Current v0.3.1'],
  ])('version hint %s', (_case, answer, version, hint) => {
    expect(versionHint(answer, version)).toBe(hint);
  });
});
