#!/usr/bin/env node
// Fails when a module of the web interface imports from a folder above its own.
// The folders stack as
//   api, theme, styles  <  stores, hooks  <  components, lib  <  overlays  <  pages  <  shell  <  main.tsx
// and a module may import from its own level and the levels below, never in a
// circle (two stores that import each other, say). test/ holds the helpers of
// the unit tests: it may import anything, and only tests may import it.
// A page owns its folder: no page imports another's parts; what two share lives in
// components/ or lib/.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The sources to check: ui/src, or the folder given (the checker's own tests pass one).
const SRC = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'src'));

const LEVELS = [
  ['api', 'theme', 'styles'],
  ['stores', 'hooks'],
  ['components', 'lib'],
  ['overlays'],
  ['pages'],
  ['shell'],
  ['main.tsx'],
];
const TEST_HELPERS = 'test';
const level = new Map(LEVELS.flatMap((names, rank) => names.map((name) => [name, rank])));

// Every way a module names another: static and type imports, re-exports, side-effect
// imports, dynamic and `import('…')` types, the test runner's module mocks, CSS @import.
const SPECIFIERS = [
  /\bfrom\s*['"]([^'"]+)['"]/g,
  /^\s*import\s*['"]([^'"]+)['"]/g,
  /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  /\bvi\.(?:mock|doMock|unmock|importActual)\s*(?:<[^>]*>)?\(\s*['"]([^'"]+)['"]/g,
  /@import\s+(?:url\()?['"]([^'"]+)['"]/g,
];

function* walk(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(full);
    else if (/\.(tsx?|css)$/.test(entry.name) && !entry.name.endsWith('.d.ts')) yield full;
  }
}

// The folder (or, at the top, the file) a path under src/ belongs to.
const areaOf = (rel) => rel.split('/')[0];
const isTest = (rel) => /\.test\.tsx?$/.test(rel);
// The page a module under pages/ belongs to: its folder, or for a file at the top the
// folder it names (AppsPage.tsx -> apps, Onboarding.tsx -> onboarding).
function pageOf(rel) {
  const [, folder, ...rest] = rel.split('/');
  if (rest.length > 0) return folder;
  return folder.split('.')[0].replace(/Page$/, '').toLowerCase();
}

function importsOf(text) {
  const found = [];
  text.split('\n').forEach((line, index) => {
    const code = line.trimStart();
    if (code.startsWith('//') || code.startsWith('*') || code.startsWith('/*')) return;
    for (const pattern of SPECIFIERS) {
      for (const match of line.matchAll(pattern)) found.push({ line: index + 1, imported: match[1] });
    }
  });
  return found;
}

// The module a relative specifier names, as the bundler finds it; null for a missing one.
function resolve(target) {
  for (const candidate of [target, `${target}.ts`, `${target}.tsx`, `${target}/index.ts`, `${target}/index.tsx`]) {
    if (/\.(tsx?|css)$/.test(candidate) && existsSync(path.join(SRC, candidate))) return candidate;
  }
  return null;
}

const problems = [];
// Which modules each module of the app (not its tests) imports, for the circles.
const graph = new Map();
for (const file of walk(SRC)) {
  const rel = path.relative(SRC, file).split(path.sep).join('/');
  const own = areaOf(rel);
  if (own === TEST_HELPERS) continue;
  if (!level.has(own)) {
    problems.push(`${rel} is in no known layer`);
    continue;
  }
  const edges = new Set();
  if (!isTest(rel)) graph.set(rel, edges);
  for (const { line, imported } of importsOf(readFileSync(file, 'utf8'))) {
    if (!imported.startsWith('.')) continue; // packages
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), imported));
    if (target.startsWith('..')) {
      problems.push(`${rel}:${line} imports "${imported}" from outside the interface's sources`);
      continue;
    }
    const resolved = resolve(target);
    if (resolved) edges.add(resolved);
    const area = areaOf(target);
    if (area === TEST_HELPERS) {
      if (!isTest(rel)) problems.push(`${rel}:${line} imports "${imported}" (test helpers are for tests only)`);
      continue;
    }
    if (!level.has(area)) {
      problems.push(`${rel}:${line} imports "${imported}", which is in no known layer`);
    } else if (level.get(area) > level.get(own)) {
      problems.push(`${rel}:${line} imports "${imported}" (${area} sits above ${own})`);
    } else if (own === 'pages' && area === 'pages' && pageOf(rel) !== pageOf(target)) {
      problems.push(`${rel}:${line} imports "${imported}" (a part of another page; pages share through components or lib)`);
    }
  }
}

// Circles, by a depth-first walk: a module met again while still on the path closes one.
const done = new Set();
const onPath = [];
function visit(module) {
  const at = onPath.indexOf(module);
  if (at >= 0) {
    problems.push(`${[...onPath.slice(at), module].join(' -> ')} imports in a circle`);
    return;
  }
  if (done.has(module) || !graph.has(module)) return;
  onPath.push(module);
  for (const next of graph.get(module)) visit(next);
  onPath.pop();
  done.add(module);
}
for (const module of [...graph.keys()].sort()) visit(module);

for (const problem of problems) console.log(`ui layers: ${problem}`);
if (problems.length > 0) process.exit(1);
console.log('ui layers: every import follows the order');
