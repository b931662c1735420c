// What the boot page loads is what main.tsx imports statically, module by module; the
// animation library must stay out of it. Pages loaded later bring it in their own chunks,
// each with the wrapper that makes it follow the user's reduced-motion choice.

import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

const SRC = resolve(import.meta.dirname, '..');

// Static imports and re-exports only: a dynamic import() is a chunk of its own.
const STATIC = /^\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]/gm;

function resolveLocal(from: string, source: string): string | undefined {
  const base = resolve(dirname(from), source);
  return ['', '.ts', '.tsx', '/index.ts', '/index.tsx'].map((ext) => base + ext).find((f) => existsSync(f) && !f.endsWith('/'));
}

/** Every module `entry` pulls in statically, with the packages each one imports. */
function staticGraph(entry: string): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  const queue = [resolve(SRC, entry)];
  while (queue.length) {
    const file = queue.pop()!;
    if (graph.has(file)) continue;
    const text = readFileSync(file, 'utf8');
    const packages: string[] = [];
    for (const [line, source] of text.matchAll(STATIC)) {
      if (/^\s*import\s+type\b/.test(line!)) continue;
      if (source!.startsWith('.')) {
        const target = resolveLocal(file, source!);
        if (target && /\.tsx?$/.test(target)) queue.push(target);
      } else {
        packages.push(source!);
      }
    }
    graph.set(file, packages);
  }
  return graph;
}

const usesMotion = (graph: Map<string, string[]>) =>
  [...graph].filter(([, packages]) => packages.some((p) => /^(motion|framer-motion)(\/|$)/.test(p)));

describe('the boot path', () => {
  const graph = staticGraph('main.tsx');

  it('holds the shell, Today and the dialog frame', () => {
    const names = [...graph.keys()].map((f) => f.slice(SRC.length + 1));
    expect(names).toEqual(
      expect.arrayContaining(['shell/AppRoot.tsx', 'shell/PageHost.tsx', 'pages/DashboardPage.tsx', 'components/DialogLayer.tsx']),
    );
  });

  it('imports no animation library', () => {
    expect(usesMotion(graph).map(([file]) => file.slice(SRC.length + 1))).toEqual([]);
  });
});

describe('pages loaded later', () => {
  // The page modules the shell loads on demand, and those it loads through the wrapper.
  const loaders = ['shell/pages.ts', 'shell/AppRoot.tsx'].map((f) => readFileSync(resolve(SRC, f), 'utf8')).join('\n');
  const lazyPages = [...loaders.matchAll(/import\('\.\.\/pages\/(\w+)'\)/g)].map((m) => m[1]!);
  const wrapped = [...loaders.matchAll(/withUserMotion\(import\('\.\.\/pages\/(\w+)'\)/g)].map((m) => m[1]!);

  it('that animate with the library follow the reduced-motion choice, and only those load it', () => {
    expect(lazyPages.length).toBeGreaterThan(5);
    const animated = lazyPages.filter((name) => usesMotion(staticGraph(`pages/${name}.tsx`)).length > 0);
    expect(wrapped.sort()).toEqual(animated.sort());
  });
});
