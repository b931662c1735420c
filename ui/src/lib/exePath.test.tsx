import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { exeBasename } from './exePath';

describe('exeBasename', () => {
  it.each([
    ['', ''],
    [null, ''],
    ['C:\\Program Files\\Slack\\Slack.exe', 'slack.exe'],
    ['/usr/lib/firefox/firefox', 'firefox'],
    ['C:\\Apps\\App.exe,0', 'app.exe'],
    ['C:\\Apps\\App.exe,-12', 'app.exe,-12'],
    ['C:\\Apps\\App.exe,', 'app.exe'],
    ['C:\\Apps\\a,b.exe', 'a,b.exe'],
    ['D:/mixed\\Sep/Tool.EXE', 'tool.exe'],
    ['  C:\\x\\Spaced Name.exe  ', 'spaced name.exe'],
    ['C:\\dir\\', ''],
    ['notepad.exe', 'notepad.exe'],
  ])('%j gives %j', (path, name) => {
    expect(exeBasename(path)).toBe(name);
  });
});

describe('useExeIcon', () => {
  let shell: FakeShell;
  let mod: typeof import('./exePath');
  let api: typeof import('../api');
  let pending: ReturnType<typeof deferred<string | null>>[];

  beforeEach(async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell = installFakeShell();
    pending = [];
    shell.answer = () => {
      const d = deferred<string | null>();
      pending.push(d);
      return d.promise;
    };
    vi.resetModules();
    mod = await import('./exePath');
    api = await import('../api');
  });

  afterEach(() => {
    cleanup();
    removeFakeShell();
  });

  it('shows the letter tile until the icon arrives, asking only with the non-empty paths', async () => {
    const { result } = renderHook(() => mod.useExeIcon(['', 'C:\\Slack\\slack.exe', null], 'Slack'));
    expect(result.current).toBe(api.letterTileDataUrl('Slack'));
    expect(shell.calls).toEqual([{ cmd: 'app_icon_data_url_candidates', args: { paths: ['C:\\Slack\\slack.exe'] } }]);

    await act(async () => pending[0]!.resolve('data:image/png;base64,SLACK'));
    expect(result.current).toBe('data:image/png;base64,SLACK');
  });

  it.each([
    ['no icon found', (d: ReturnType<typeof deferred<string | null>>) => d.resolve(null)],
    ['a failed call', (d: ReturnType<typeof deferred<string | null>>) => d.reject('icon cache busy')],
  ])('keeps the letter tile after %s', async (_case, settle) => {
    const { result } = renderHook(() => mod.useExeIcon(['C:\\x.exe'], 'Xray'));
    await act(async () => settle(pending[0]!));
    expect(result.current).toBe(api.letterTileDataUrl('Xray'));
  });

  it('asks nothing without a path', async () => {
    const { result } = renderHook(() => mod.useExeIcon(['', null, undefined], 'Nothing'));
    await act(flush);
    expect(shell.calls).toEqual([]);
    expect(result.current).toBe(api.letterTileDataUrl('Nothing'));
  });

  it('takes only the answer of the latest request, and asks again only when the paths change', async () => {
    const { result, rerender } = renderHook(({ paths }) => mod.useExeIcon(paths, 'App'), {
      initialProps: { paths: ['C:\\old.exe'] },
    });
    rerender({ paths: ['C:\\new.exe'] });
    rerender({ paths: ['C:\\new.exe'] });
    expect(shell.calls.map((c) => c.args)).toEqual([{ paths: ['C:\\old.exe'] }, { paths: ['C:\\new.exe'] }]);

    await act(async () => pending[1]!.resolve('data:new'));
    expect(result.current).toBe('data:new');
    await act(async () => pending[0]!.resolve('data:old'));
    expect(result.current).toBe('data:new');
  });

  it('shows the letter tile, not the previous icon, while a new path is asked', async () => {
    const { result, rerender } = renderHook(({ paths }) => mod.useExeIcon(paths, 'App'), {
      initialProps: { paths: ['C:\\one.exe'] },
    });
    await act(async () => pending[0]!.resolve('data:one'));
    rerender({ paths: ['C:\\two.exe'] });
    expect(result.current).toBe(api.letterTileDataUrl('App'));
  });
});
