import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { InstalledApp } from '../api';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { makeApp } from '../test/fixtures';
import { settle } from '../test/react';
import type { ProgramPickerProps } from './ProgramPicker';
import type { ProgramChoice, ProgramPicks } from './programChoices';

type Modules = typeof import('./ProgramPicker') & typeof import('./programChoices');

let shell: FakeShell;
let m: Modules;

const installed = (display_name: string, display_icon: string, install_location = '', kind = 'app'): InstalledApp =>
  ({ display_name, publisher: '', install_location, display_icon, kind }) as InstalledApp;

const ZED_ICON = 'data:image/png;base64,WkVE';

beforeEach(async () => {
  shell = installFakeShell();
  // Zed's own icon is drawn; every other program keeps its letter tile.
  shell.answer = (cmd, args) =>
    cmd === 'app_icon_data_url_candidates' && (args?.paths as string[]).includes('/opt/zed/zed') ? ZED_ICON : null;
  // The API decides once whether it runs inside the shell.
  vi.resetModules();
  m = { ...(await import('./ProgramPicker')), ...(await import('./programChoices')) };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('programChoices', () => {
  it('offers recognisable installed programs once, tracked ones by id, then tracked ones no scan found, by name', () => {
    const choices = m.programChoices(
      [
        installed('Steam', 'C:\\Games\\Steam\\steam.exe,0'),
        installed('Zed', '/opt/zed/zed'),
        installed('Zed (new window)', '/opt/zed/zed'),
        installed('Helix', '', 'C:\\Tools\\hx.exe'),
        installed('Mystery', ''),
        installed('Some SDK', 'C:\\rt\\rt.exe', '', 'sdk'),
      ],
      [makeApp(4, 'c:\\games\\steam\\steam.exe', { display_name: 'Steam' }), makeApp(9, '/usr/bin/cmake', { display_name: 'CMake' })],
    );
    expect(choices.map((c) => [c.name, c.appId, c.path, c.key])).toEqual([
      ['CMake', 9, '/usr/bin/cmake', 'app:9'],
      ['Helix', null, 'C:\\Tools\\hx.exe', 'hx.exe'],
      ['Steam', 4, 'C:\\Games\\Steam\\steam.exe', 'steam.exe'],
      ['Zed', null, '/opt/zed/zed', 'zed'],
    ]);
  });

  it('stands an installed program for the tracked app stored under its whole path, else the oldest under its file name', () => {
    const choices = m.programChoices(
      [installed('Zed', '/opt/zed/zed'), installed('Helix', '/usr/bin/hx')],
      [
        makeApp(5, '/usr/local/bin/zed', { display_name: 'Zed (local)' }),
        makeApp(7, '/opt/Zed/zed', { display_name: 'Zed' }),
        makeApp(8, '/home/me/bin/hx', { display_name: 'Helix (mine)' }),
        makeApp(6, '/opt/hx', { display_name: 'Helix' }),
      ],
    );
    expect(choices.map((c) => [c.name, c.appId])).toEqual([
      ['Helix', 6],
      ['Helix (mine)', 8],
      ['Zed', 7],
      ['Zed (local)', 5],
    ]);
  });

  it('picks and unpicks tracked programs by id and untracked ones by key, in the order picked', () => {
    const [steam, zed] = m.programChoices(
      [installed('Steam', 'C:\\steam.exe'), installed('Zed', '/opt/zed/zed')],
      [makeApp(4, 'c:\\steam.exe', { display_name: 'Steam' })],
    ) as [ProgramChoice, ProgramChoice];
    let picks: ProgramPicks = { appIds: [1], newPrograms: [] };
    picks = m.togglePick(m.togglePick(picks, zed), steam);
    expect(picks).toEqual({ appIds: [1, 4], newPrograms: [{ key: 'zed', path: '/opt/zed/zed', name: 'Zed' }] });
    expect([m.isPicked(picks, steam), m.isPicked(picks, zed)]).toEqual([true, true]);
    picks = m.togglePick(m.togglePick(picks, steam), zed);
    expect(picks).toEqual({ appIds: [1], newPrograms: [] });
  });
});

describe('trackPrograms', () => {
  const programs = [
    { key: 'zed', path: '/opt/Zed/zed', name: 'Zed' },
    { key: 'hx', path: '/usr/bin/hx', name: 'Helix' },
    { key: 'vim', path: '/usr/bin/vim', name: 'Vim' },
  ];

  it('tracks each in turn, tells of each at once and answers the new ids', async () => {
    let next = 30;
    shell.answer = (_cmd, args) => makeApp(next++, String(args?.bundleId));
    const told: string[] = [];
    const ids = await m.trackPrograms(programs, (program, app) => told.push(`${program.key}=${app?.id}`));
    expect(ids).toEqual([30, 31, 32]);
    expect(told).toEqual(['zed=30', 'hx=31', 'vim=32']);
    expect(shell.calls.map((c) => c.args)).toEqual([
      { bundleId: '/opt/zed/zed', displayName: 'Zed' },
      { bundleId: '/usr/bin/hx', displayName: 'Helix' },
      { bundleId: '/usr/bin/vim', displayName: 'Vim' },
    ]);
  });

  it('stops at the first refusal with the program and the reason, after telling of those before it', async () => {
    shell.answer = (_cmd, args) => (args?.bundleId === '/usr/bin/hx' ? Promise.reject('disk full') : makeApp(30, String(args?.bundleId)));
    const told: string[] = [];
    const failure = await m.trackPrograms(programs, (program) => told.push(program.key)).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(m.TrackProgramError);
    expect(failure).toMatchObject({ message: 'Could not add Helix', reason: 'disk full', program: programs[1] });
    expect(told).toEqual(['zed']);
    expect(shell.calls.map((c) => c.args?.bundleId)).toEqual(['/opt/zed/zed', '/usr/bin/hx']);
  });
});

describe('ProgramPicker', () => {
  const TEXTS = { loading: 'Reading…', none: 'Nothing to pick.', noMatch: 'Nothing matches.' };

  function choices(): ProgramChoice[] {
    return m.programChoices(
      [installed('Slack', '/usr/bin/slack'), installed('Zed', '/opt/zed/zed')],
      [makeApp(2, '/usr/bin/slack', { display_name: 'Slack' }), makeApp(3, '/usr/bin/cmake', { display_name: 'CMake' })],
    );
  }

  // A form that holds its picks, as the dialogs do.
  function Form(props: Omit<ProgramPickerProps, 'picks' | 'onToggle' | 'texts'>) {
    const [picks, setPicks] = useState<ProgramPicks>({ appIds: [], newPrograms: [] });
    return (
      <>
        <m.ProgramPicker {...props} picks={picks} onToggle={(c) => setPicks((p) => m.togglePick(p, c))} texts={TEXTS} />
        <output data-testid="picks">{JSON.stringify(picks)}</output>
      </>
    );
  }

  const picks = () => JSON.parse(screen.getByTestId('picks').textContent ?? '');
  const names = () => Array.from(screen.getByRole('list', { name: 'Apps' }).querySelectorAll('li')).map((li) => li.textContent);
  async function search(text: string) {
    await act(async () => {
      fireEvent.change(screen.getByRole('searchbox'), { target: { value: text } });
    });
  }

  it.each([
    ['checks', (name: string) => screen.getByRole('checkbox', { name }), (el: HTMLElement) => (el as HTMLInputElement).checked],
    ['buttons', (name: string) => screen.getByRole('button', { name }), (el: HTMLElement) => el.getAttribute('aria-pressed') === 'true'],
  ] as const)('as %s: counts what it searches, finds by any part of the name, and toggles', async (look, control, on) => {
    render(<Form choices={choices()} look={look} noun="app" searchLabel="Search apps" listLabel="Apps" />);
    await settle();
    expect(screen.getByRole('searchbox', { name: 'Search apps' }).getAttribute('placeholder')).toBe('Search 3 apps…');
    expect(names()).toEqual(['CMake', 'Slack', 'Zed']);

    await search('  LAC ');
    expect(names()).toEqual(['Slack']);
    await act(async () => fireEvent.click(control('Slack')));
    await search('');
    await act(async () => fireEvent.click(control('Zed')));
    expect(picks()).toEqual({ appIds: [2], newPrograms: [{ key: 'zed', path: '/opt/zed/zed', name: 'Zed' }] });
    expect(['CMake', 'Slack', 'Zed'].map((n) => on(control(n)))).toEqual([false, true, true]);

    await act(async () => fireEvent.click(control('Slack')));
    expect(picks()).toEqual({ appIds: [], newPrograms: [{ key: 'zed', path: '/opt/zed/zed', name: 'Zed' }] });
  });

  it('draws each program’s icon: a known brand’s tile, else the program’s own once the backend has it', async () => {
    render(<Form choices={choices()} look="checks" noun="app" searchLabel="Search apps" listLabel="Apps" />);
    await settle();
    const row = (name: string) => screen.getByRole('checkbox', { name }).closest('li') as HTMLElement;
    expect(row('Zed').querySelector('img')?.getAttribute('src')).toBe(ZED_ICON);
    expect(row('Slack').querySelector('.brand-icon')).not.toBeNull();
    // CMake has no icon to draw: its letter tile.
    expect(row('CMake').querySelector('img')?.getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
  });

  it.each([
    ['while read', null, '', 'Reading…', 'Search 0 programs…'],
    ['with nothing to pick', [], '', 'Nothing to pick.', 'Search 0 programs…'],
    ['when nothing matches', 'all', 'zz', 'Nothing matches.', 'Search 3 programs…'],
  ] as const)('says so %s', async (_case, given, query, note, placeholder) => {
    render(
      <Form
        choices={given === 'all' ? choices() : given}
        look="checks"
        noun="program"
        searchId="programs"
        listLabel="Apps"
      />,
    );
    await search(query);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByRole('list')).toBeNull();
    const field = screen.getByRole('searchbox');
    expect([field.id, field.getAttribute('placeholder')]).toEqual(['programs', placeholder]);
    expect(within(document.body).queryByRole('checkbox')).toBeNull();
  });
});
