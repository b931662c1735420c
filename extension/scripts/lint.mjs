// Runs web-ext lint over the Firefox form of the extension: the folder given,
// or one assembled from the sources into a temporary folder.
//   node scripts/lint.mjs [DIR]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assemble } from './assemble.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const webExt = path.join(root, 'node_modules', '.bin', 'web-ext');

let dir = process.argv[2];
let scratch = null;
if (!dir) {
  scratch = mkdtempSync(path.join(tmpdir(), 'quorvel-extension-'));
  dir = assemble('firefox', path.join(scratch, 'firefox'));
}
const run = spawnSync(webExt, ['lint', '--source-dir', dir], {
  stdio: 'inherit',
});
if (scratch) rmSync(scratch, { recursive: true, force: true });
if (run.error) {
  console.error(`cannot run ${webExt}: ${run.error.message} (run npm ci first)`);
  process.exit(1);
}
process.exit(run.status ?? 1);
