import { cleanup, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import { makeProfile, makeRule } from './testRecords';

let shell: FakeShell;

async function renderPage() {
  vi.resetModules();
  const { SettingsPage } = await import('../SettingsPage');
  render(<SettingsPage />);
  await settle();
}

const count = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).length;
const section = (name: string) => screen.getByRole('button', { name });

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  await import('../SettingsPage');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  shell.answer = (cmd) => {
    if (cmd === 'list_focus_profiles') return [makeProfile(1, 'Writing')];
    if (cmd === 'list_context_rules') return [makeRule(1, 'Coding')];
    return null;
  };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('SettingsPage', () => {
  it('shows its head and both sections closed, with nothing read yet', async () => {
    await renderPage();
    const page = screen.getByTestId('page-settings');
    expect(page.querySelector('.page-head__eyebrow')?.textContent).toBe('Settings');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Make Quorvel yours');
    expect(
      screen.getByText('What Quorvel measures, how it behaves, and what it stores — all on this machine.'),
    ).toBeTruthy();
    expect(section('Focus profiles').getAttribute('aria-expanded')).toBe('false');
    expect(section('Context rules').getAttribute('aria-expanded')).toBe('false');
    expect(section('Focus profiles').getAttribute('aria-describedby')).toBeTruthy();
    expect(
      screen.getByText('Named sessions — Deep Work, Writing, Study — each with its own length and breaks.'),
    ).toBeTruthy();
    expect(screen.getByText('Block or unblock things based on what is in the foreground.')).toBeTruthy();
    expect(count('list_focus_profiles') + count('list_context_rules')).toBe(0);
  });

  it.each([
    ['Focus profiles', 'list_focus_profiles', 'Edit Writing', 'Edit Coding'],
    ['Context rules', 'list_context_rules', 'Edit Coding', 'Edit Writing'],
  ])('mounts the %s editor only while its section is open, reading afresh on each opening', async (name, cmd, mine, other) => {
    await renderPage();
    await click(section(name));
    expect(section(name).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: mine })).toBeTruthy();
    expect(screen.queryByRole('button', { name: other })).toBeNull();
    expect(count(cmd)).toBe(1);

    await click(section(name));
    expect(section(name).getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('button', { name: mine })).toBeNull();

    await click(section(name));
    expect(count(cmd)).toBe(2);
  });
});
