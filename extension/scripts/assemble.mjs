// Lays out the extension for one browser as a loadable folder: manifest.json
// from that browser's manifest, src/ and icons/. CMake does the same for the
// build; this copy serves lint and hand checks without a build.
//   node scripts/assemble.mjs chromium|firefox OUT_DIR
import { cpSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const BROWSERS = ['chromium', 'firefox'];

export function assemble(browser, out) {
  if (!BROWSERS.includes(browser)) throw new Error(`unknown browser "${browser}" (one of ${BROWSERS.join(', ')})`);
  rmSync(out, { recursive: true, force: true });
  mkdirSync(path.join(out, 'src'), { recursive: true });
  mkdirSync(path.join(out, 'icons'), { recursive: true });
  cpSync(path.join(root, 'manifest', `${browser}.json`), path.join(out, 'manifest.json'));
  for (const [dir, exts] of [['src', ['.js', '.html', '.css']], ['icons', ['.png']]]) {
    for (const name of readdirSync(path.join(root, dir)).filter((n) => exts.includes(path.extname(n)))) {
      cpSync(path.join(root, dir, name), path.join(out, dir, name));
    }
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [browser, out] = process.argv.slice(2);
  if (!browser || !out) {
    console.error('usage: node scripts/assemble.mjs chromium|firefox OUT_DIR');
    process.exit(2);
  }
  try {
    console.log(assemble(browser, path.resolve(out)));
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
}
