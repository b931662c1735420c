// Sizes of the built web interface as the program embeds it: every file raw
// and Brotli-compressed at the quality embed_assets uses, grouped as the
// boot page loads them (the main bundle and style sheet first, then each
// module on demand).
//   node bench/ui_bundle.mjs [DIST]    (default: build/src/ui-dist)
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = path.resolve(process.argv[2] ?? 'build/src/ui-dist');

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [full];
  });
}

const rows = files(dist).map((file) => {
  const data = readFileSync(file);
  const packed = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
  return { file: path.relative(dist, file), raw: data.length, brotli: packed.length };
});
rows.sort((a, b) => b.brotli - a.brotli);

const kb = (n) => (n / 1024).toFixed(1).padStart(8);
console.log(`${'file'.padEnd(56)} ${'raw KiB'.padStart(8)} ${'br KiB'.padStart(8)}`);
for (const r of rows) console.log(`${r.file.padEnd(56)} ${kb(r.raw)} ${kb(r.brotli)}`);
const sum = (list, key) => list.reduce((n, r) => n + r[key], 0);
const first = rows.filter((r) => r.file === 'index.html' || /^assets\/index-[^/]+\.(js|css)$/.test(r.file));
console.log(`\n${rows.length} files: ${kb(sum(rows, 'raw'))} KiB raw, ${kb(sum(rows, 'brotli'))} KiB compressed`);
console.log(`boot page + main bundle + style sheet: ${kb(sum(first, 'raw'))} KiB raw, ${kb(sum(first, 'brotli'))} KiB compressed`);
