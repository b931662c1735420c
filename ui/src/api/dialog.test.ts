import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell } from '../test/fakeShell';

afterEach(() => removeFakeShell());

async function load() {
  vi.resetModules();
  return import('./dialog');
}

describe('openFileDialog', () => {
  it('sends its options to the shell and answers the chosen path, or null when cancelled', async () => {
    const shell = installFakeShell();
    const { openFileDialog } = await load();
    const options = { title: 'Choose an app to add', multiple: false, directory: false, filters: [{ name: 'App', extensions: ['exe'] }] };
    shell.answer = () => '/opt/tool/tool.exe';
    await expect(openFileDialog(options)).resolves.toBe('/opt/tool/tool.exe');
    expect(shell.calls).toEqual([{ cmd: 'plugin:dialog|open', args: { options } }]);
    shell.answer = () => null;
    await expect(openFileDialog(options)).resolves.toBeNull();
  });

  it('rejects outside the shell', async () => {
    const { openFileDialog } = await load();
    await expect(openFileDialog({})).rejects.toThrow(/desktop shell/);
  });
});
