// @vitest-environment node
// The build keeps one column of the platform texts. These checks bundle the interface the
// way the backend's build does and read what came out.

import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { build } from 'vite';
import { afterAll, describe, expect, it } from 'vitest';

import type { Platform, PlatformTexts } from './platformTexts';

const root = resolve(import.meta.dirname, '../..');
const work = mkdtempSync(join(tmpdir(), 'quorvel-platform-texts-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const define = (platform: Platform) => ({ __QUORVEL_PLATFORM__: JSON.stringify(platform) });

/** The table as a bundle for `platform` holds it. */
async function column(platform: Platform): Promise<PlatformTexts> {
  const outDir = join(work, `table-${platform}`);
  await build({
    root,
    configFile: false,
    logLevel: 'silent',
    define: define(platform),
    build: {
      outDir,
      lib: { entry: resolve(import.meta.dirname, 'platformTexts.ts'), formats: ['es'], fileName: 'table' },
    },
  });
  const mod = (await import(pathToFileURL(join(outDir, 'table.js')).href)) as { platformTexts: PlatformTexts };
  return mod.platformTexts;
}

/** Every script and page of the whole interface built for `platform`, as one text. */
async function bundle(platform?: Platform): Promise<string> {
  const outDir = join(work, `app-${platform ?? 'default'}`);
  await build({
    root,
    configFile: resolve(root, 'vite.config.ts'),
    logLevel: 'silent',
    ...(platform ? { define: define(platform) } : {}),
    build: { outDir, emptyOutDir: true },
  });
  const files = readdirSync(outDir, { recursive: true, encoding: 'utf8' }).filter((f) => /\.(js|html)$/.test(f));
  // The minifier may escape non-ASCII characters such as the dash.
  return files
    .map((f) => readFileSync(join(outDir, f), 'utf8'))
    .join('\n')
    .replace(/\\u([0-9a-fA-F]{4})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
}

const sentences = (texts: PlatformTexts): string[] =>
  Object.values(texts).filter((v): v is string => typeof v === 'string');

describe('platform texts in the built interface', () => {
  it('has the same keys in both columns, and no text shared between them', async () => {
    const [linux, windows] = await Promise.all([column('linux'), column('windows')]);
    expect(Object.keys(linux).sort()).toEqual(Object.keys(windows).sort());
    for (const text of sentences(windows)) expect(sentences(linux)).not.toContain(text);
    for (const text of sentences(linux)) expect(text).not.toMatch(/windows|\.exe|administrator|registry|bundle id/i);
    expect(linux.programFilters.flatMap((f) => f.extensions)).not.toContain('exe');
  }, 60_000);

  it.each([
    ['a plain build', undefined, 'linux', 'windows'],
    ['a Linux build', 'linux', 'linux', 'windows'],
    ['a Windows build', 'windows', 'windows', 'linux'],
  ] as const)(
    '%s carries its own column and none of the other',
    async (_, platform, own, other) => {
      const [text, mine, theirs] = await Promise.all([bundle(platform), column(own), column(other)]);
      for (const sentence of sentences(mine)) expect(text.includes(sentence), sentence).toBe(true);
      // A Linux text may be the start of its Windows one.
      const foreign = sentences(theirs).filter((t) => !sentences(mine).some((m) => m.includes(t)));
      for (const sentence of foreign) expect(text.includes(sentence), sentence).toBe(false);
    },
    120_000,
  );
});
