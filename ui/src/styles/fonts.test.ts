// @vitest-environment node
// The fonts are cut down to the characters and weights the interface uses (scripts/subset-fonts).
// A text with a character the files lack would quietly be drawn in another face, and a
// unicode-range that claims more than a file holds does the same; these checks read the files.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';

import { describe, expect, it } from 'vitest';

const UI = resolve(import.meta.dirname, '../..');

// ---- reading a WOFF2 file: its tables, then the character map and the axes ----

// The table tags a WOFF2 directory names by index.
const KNOWN_TAGS = ('cmap head hhea hmtx maxp name OS/2 post cvt  fpgm glyf loca prep CFF  VORG EBDT EBLC gasp hdmx ' +
  'kern LTSH PCLT VDMX vhea vmtx BASE GDEF GPOS GSUB EBSC JSTF MATH CBDT CBLC COLR CPAL SVG  sbix acnt avar bdat ' +
  'bloc bsln cvar fdsc feat fmtx fvar gvar hsty just lcar mort morx opbd prop trak Zapf Silf Glat Gloc Feat Sill')
  .match(/.{4}(?: |$)/g)!
  .map((t) => t.slice(0, 4));

function woff2Tables(file: string): Map<string, Buffer> {
  const data = readFileSync(file);
  if (data.toString('latin1', 0, 4) !== 'wOF2') throw new Error(`${file} is not WOFF2`);
  const count = data.readUInt16BE(12);
  const compressed = data.readUInt32BE(20);
  let at = 48;
  const base128 = () => {
    let value = 0;
    for (let i = 0; i < 5; i++) {
      const byte = data[at++]!;
      value = value * 128 + (byte & 0x7f);
      if (!(byte & 0x80)) return value;
    }
    throw new Error(`${file}: bad UIntBase128`);
  };
  const entries: { tag: string; length: number }[] = [];
  for (let i = 0; i < count; i++) {
    const flags = data[at++]!;
    let tag = KNOWN_TAGS[flags & 0x3f];
    if ((flags & 0x3f) === 0x3f) {
      tag = data.toString('latin1', at, at + 4);
      at += 4;
    }
    const version = flags >> 6;
    const origLength = base128();
    // glyf and loca are transformed unless version 3; any other table only when it is not 0.
    const transformed = tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
    entries.push({ tag: tag!, length: transformed ? base128() : origLength });
  }
  const stream = brotliDecompressSync(data.subarray(at, at + compressed));
  const tables = new Map<string, Buffer>();
  let offset = 0;
  for (const { tag, length } of entries) {
    tables.set(tag, stream.subarray(offset, offset + length));
    offset += length;
  }
  return tables;
}

interface Font {
  chars: Set<number>;
  wght: [number, number];
}

function readFont(file: string): Font {
  const tables = woff2Tables(file);
  const cmap = tables.get('cmap')!;
  const chars = new Set<number>();
  const records = Array.from({ length: cmap.readUInt16BE(2) }, (_, i) => ({
    platform: cmap.readUInt16BE(4 + i * 8),
    encoding: cmap.readUInt16BE(6 + i * 8),
    offset: cmap.readUInt32BE(8 + i * 8),
  }));
  const pick = (p: number, e: number) => records.find((r) => r.platform === p && r.encoding === e);
  const sub = (pick(3, 10) ?? pick(0, 4) ?? pick(3, 1) ?? pick(0, 3))!;
  const at = sub.offset;
  const format = cmap.readUInt16BE(at);
  if (format === 12) {
    for (let i = 0, n = cmap.readUInt32BE(at + 12); i < n; i++) {
      const g = at + 16 + i * 12;
      for (let c = cmap.readUInt32BE(g); c <= cmap.readUInt32BE(g + 4); c++) chars.add(c);
    }
  } else if (format === 4) {
    const segs = cmap.readUInt16BE(at + 6) / 2;
    const ends = at + 14;
    const starts = ends + segs * 2 + 2;
    const deltas = starts + segs * 2;
    const rangeOffsets = deltas + segs * 2;
    for (let s = 0; s < segs; s++) {
      const start = cmap.readUInt16BE(starts + s * 2);
      const end = cmap.readUInt16BE(ends + s * 2);
      const delta = cmap.readUInt16BE(deltas + s * 2);
      const rangeOffset = cmap.readUInt16BE(rangeOffsets + s * 2);
      for (let c = start; c <= end && c !== 0xffff; c++) {
        const glyph = rangeOffset
          ? cmap.readUInt16BE(rangeOffsets + s * 2 + rangeOffset + (c - start) * 2)
          : (c + delta) & 0xffff;
        if (glyph !== 0) chars.add(c);
      }
    }
  } else {
    throw new Error(`${file}: cmap format ${format}`);
  }
  const fvar = tables.get('fvar')!;
  const axesAt = fvar.readUInt16BE(4);
  const axisSize = fvar.readUInt16BE(10);
  for (let i = 0; i < fvar.readUInt16BE(8); i++) {
    const a = axesAt + i * axisSize;
    if (fvar.toString('latin1', a, a + 4) === 'wght') return { chars, wght: [fvar.readInt32BE(a + 4) / 65536, fvar.readInt32BE(a + 12) / 65536] };
  }
  throw new Error(`${file} has no weight axis`);
}

// ---- fonts.css ----------------------------------------------------------------

function parseRange(value: string): Set<number> {
  const out = new Set<number>();
  for (const part of value.split(',')) {
    const m = /^\s*U\+([0-9A-F]+)(?:-([0-9A-F]+))?\s*$/i.exec(part);
    if (!m) throw new Error(`unicode-range part ${part}`);
    for (let c = parseInt(m[1]!, 16); c <= parseInt(m[2] ?? m[1]!, 16); c++) out.add(c);
  }
  return out;
}

const hex = (c: number) => `U+${c.toString(16).toUpperCase().padStart(4, '0')}`;

const css = readFileSync(resolve(import.meta.dirname, 'fonts.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => {
  const body = m[1]!;
  const file = /url\('([^']+)'\)/.exec(body)![1]!;
  const [min, max] = /font-weight:\s*(\d+)\s+(\d+)/.exec(body)!.slice(1).map(Number);
  const name = file.split('/').pop()!;
  return {
    family: /font-family:\s*'([^']+)'/.exec(body)![1]!,
    file: resolve(import.meta.dirname, file),
    // The file fontsource ships, which the subset was cut from.
    source: resolve(UI, 'node_modules/@fontsource-variable', name.replace(/-latin-wght-normal\.woff2$/, ''), 'files', name),
    declared: [min!, max!] as const,
    range: parseRange(/unicode-range:\s*([^;]+);/.exec(body)![1]!),
  };
});

// What the interface's texts and style sheets use, as the subsetting script finds it.
const used = JSON.parse(
  execFileSync(process.execPath, [resolve(UI, '../scripts/subset-fonts'), '--used'], { encoding: 'utf8' }),
) as { chars: { cp: number; char: string; file: string }[]; weights: number[] };

describe.each(faces)('$family', (face) => {
  const font = readFont(face.file);
  const source = readFont(face.source);

  it('declares exactly the characters its file holds', () => {
    const missing = [...face.range].filter((c) => !font.chars.has(c)).map(hex);
    const undeclared = [...font.chars].filter((c) => !face.range.has(c)).map(hex);
    expect({ missing, undeclared }).toEqual({ missing: [], undeclared: [] });
  });

  it("keeps every Latin-1 character fontsource's file has (names typed by users)", () => {
    const lost = [...source.chars].filter((c) => c >= 0x20 && c <= 0xff && !font.chars.has(c)).map(hex);
    expect(lost).toEqual([]);
  });

  it('has every character of the interface texts that the original file has', () => {
    // A character the original lacks too was never drawn in this face.
    const lost = used.chars.filter((c) => source.chars.has(c.cp) && !face.range.has(c.cp));
    expect(lost.map((c) => `${c.char} ${hex(c.cp)} (${c.file}): rerun scripts/subset-fonts`)).toEqual([]);
  });

  it('draws every weight the style sheets use, within its declared range', () => {
    const clamp = (w: number) => Math.min(Math.max(w, face.declared[0]), face.declared[1]);
    const off = used.weights.map(clamp).filter((w) => w < font.wght[0] || w > font.wght[1]);
    expect(off).toEqual([]);
  });
});

describe('the scan of the interface texts', () => {
  it('finds the characters the page shows, and only those', () => {
    const ui = mkdtempSync(join(tmpdir(), 'fonts-scan-'));
    try {
      const put = (name: string, text: string) => {
        mkdirSync(dirname(join(ui, name)), { recursive: true });
        writeFileSync(join(ui, name), text);
      };
      put(
        'src/pages/Page.tsx',
        [
          '// a comment is not shown: \u201cquoted\u201d',
          "const labels = { busy: 'it\u2019s on' };",
          'export const Page = ({ n }: { n: number }) => (',
          '  <p title="next &rarr; page">',
          '    Loading&hellip; {`${n} \u2013 items`} {labels.busy}',
          '  </p>',
          ');',
        ].join('\n'),
      );
      put('src/pages/Page.test.tsx', "it('counts \u20ac', () => {});");
      put('src/test/helpers.ts', "export const shown = '\u2039';");
      put(
        'src/styles/a.css',
        ".dot::before { content: '\\2022'; } /* \u2014 */\n.n { font-weight: 300; font-variant-numeric: tabular-nums; }",
      );
      put('src/styles/fonts.css', '@font-face { font-weight: 100 900; }');
      put('index.html', '<!-- \u203a --><div>Quorvel\u2122</div><script>var t = "\u2190";</script>');
      const found = JSON.parse(
        execFileSync(process.execPath, [resolve(UI, '../scripts/subset-fonts'), '--used', ui], { encoding: 'utf8' }),
      ) as typeof used & { features: string[] };
      expect(found.chars.map((c) => c.char).join('')).toBe('\u2013\u2019\u2022\u2026\u2122\u2190\u2192');
      expect(found.weights).toEqual([300, 400, 700]);
      expect(found.features).toEqual(['tnum']);
    } finally {
      rmSync(ui, { recursive: true, force: true });
    }
  });

  it('sees the interface itself', () => {
    expect(used.chars.length).toBeGreaterThan(0);
    expect(faces.map((f) => f.family)).toEqual(['Inter', 'Fraunces', 'JetBrains Mono']);
  });
});
