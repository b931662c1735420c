import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { GlobeGlyph } from './brandGlyphs';
import {
  BRANDS,
  BrandIcon,
  brandByKey,
  brandForDomain,
  brandKeyForName,
  brandKeyForPath,
  normalizeAppName,
} from './BrandIcon';

afterEach(cleanup);

describe('normalizeAppName', () => {
  it.each([
    ['Code - Insiders', 'code'],
    ['Spotify (x64)  Setup', 'spotify setup'],
    ['Foo (a)(b) Bar', 'foo bar'],
    ['A - B - C', 'a - b'],
    ['Notepad++.EXE', 'notepad++'],
    ['  Telegram   Desktop  ', 'telegram desktop'],
    ['', ''],
  ])('%j → %j', (name, normalized) => {
    expect(normalizeAppName(name)).toBe(normalized);
  });
});

describe('brandKeyForName', () => {
  it.each([
    ['Code - Insiders', 'vscode'],
    ['Visual Studio Code', 'vscode'],
    ['Code.exe', 'vscode'],
    ['Telegram Desktop', 'telegram'],
    ['Google Chrome', 'google'],
    ['Chromium', 'chrome'],
    ['Microsoft Edge', 'edge'],
    ['msedge.exe', 'edge'],
    ['Microsoft Word', 'microsoft'],
    ['YouTube Music', 'youtube'],
    ['Spotify (Beta)', 'spotify'],
    ['Discord - PTB', 'discord'],
    ['X', 'twitter'],
    ['Claude', 'anthropic'],
    ['WT.EXE', 'terminal'],
    ['Sublime Text', 'sublime'],
    ['Slack Technologies', null],
    ['Visual Studio', null],
    ['', null],
    ['   ', null],
    [null, null],
  ])('%j → %s', (name, key) => {
    expect(brandKeyForName(name)).toBe(key);
  });

  it.each([
    ['C:\\Users\\me\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe', 'vscode'],
    ['/usr/bin/firefox', 'firefox'],
    ['C:\\Windows\\explorer.exe', 'explorer'],
    ['C:\\Program Files\\Tool\\tool.exe', null],
    ['', null],
  ])('brandKeyForPath(%j) → %s', (path, key) => {
    expect(brandKeyForPath(path)).toBe(key);
  });
});

describe('brandByKey and brandForDomain', () => {
  it.each([
    ['x', 'twitter'],
    [' X ', 'twitter'],
    ['Slack', 'slack'],
    ['youtube-music', 'youtube-music'],
    ['nope', null],
    ['toString', null],
    ['', null],
  ])('brandByKey(%j) → %s', (key, expected) => {
    expect(brandByKey(key)?.key ?? null).toBe(expected);
  });

  it.each([
    ['youtube.com', 'youtube'],
    ['WWW.YouTube.com', 'youtube'],
    ['music.youtube.com', 'youtube-music'],
    ['www.music.youtube.com', null],
    ['notion.so', 'notion'],
    ['www.notion.com', 'notion'],
    ['open.spotify.com', 'spotify'],
    ['x.com', 'twitter'],
    ['www.twitter.com', 'twitter'],
    ['claude.ai', 'anthropic'],
    ['news.ycombinator.com', 'hackernews'],
    ['code.visualstudio.com', 'vscode'],
    ['online.moysklad.ru', 'moysklad'],
    ['mail.google.com', null],
    ['notyoutube.com', null],
    ['youtube.com.example', null],
    ['', null],
  ])('brandForDomain(%j) → %s', (host, expected) => {
    expect(brandForDomain(host)?.key ?? null).toBe(expected);
  });

  it('gives every brand its own key, a hex colour and a glyph', () => {
    for (const [key, brand] of Object.entries(BRANDS)) {
      expect(brand.key).toBe(key);
      expect(brand.color).toMatch(/^#[0-9A-F]{6}$/);
      expect(brand.glyph).toBeTruthy();
    }
  });
});

describe('BrandIcon', () => {
  function tile(name: string): HTMLElement {
    return screen.getByRole('img', { name });
  }

  it('draws a known brand in its colour, with its glyph at 60 % of the size', () => {
    render(<BrandIcon brand="slack" size={40} />);
    const el = tile('slack');
    expect(el.style.background).toBe('rgb(74, 21, 75)');
    expect(el.style.width).toBe('40px');
    const svg = el.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('24');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
  });

  it.each([
    ['brand first', { brand: 'github', domain: 'reddit.com', basename: 'Code.exe' }, 'rgb(24, 23, 23)'],
    ['an unknown brand falls to the domain', { brand: 'nope', domain: 'reddit.com' }, 'rgb(255, 69, 0)'],
    ['then the file name', { basename: 'C:\\VS Code\\Code.exe' }, 'rgb(0, 122, 204)'],
    ['a colour of the caller wins', { brand: 'github', color: '#123456' }, 'rgb(18, 52, 86)'],
  ])('finds its brand: %s', (_case, props, background) => {
    render(<BrandIcon {...props} aria-label="tile" />);
    expect(tile('tile').style.background).toBe(background);
  });

  it('looks up no brand when given a glyph, and draws that glyph', () => {
    render(<BrandIcon brand="slack" icon={<circle data-testid="own" cx="12" cy="12" r="4" />} />);
    const el = tile('slack');
    expect(el.style.background).toBe('var(--surface-2)');
    expect(screen.getByTestId('own').closest('svg')?.parentElement).toBe(el);
  });

  it('draws a glyph given as a component', () => {
    render(<BrandIcon icon={GlobeGlyph} color="#000000" aria-label="site" />);
    expect(tile('site').querySelectorAll('svg')).toHaveLength(2);
  });

  it.each([
    [{ 'aria-label': 'Mine', brand: 'slack' }, 'Mine'],
    [{ brand: 'slack', domain: 'slack.com' }, 'slack'],
    [{ domain: 'unknown.test', basename: 'a.exe' }, 'unknown.test'],
    [{ basename: 'a.exe' }, 'a.exe'],
    [{}, 'Brand'],
  ])('is labelled %# by the first of aria-label, brand, domain, basename', (props, name) => {
    render(<BrandIcon {...props} />);
    expect(tile(name)).toBeTruthy();
  });

  it('writes the label when there is no glyph, and stays an empty surface-2 tile without either', () => {
    render(<BrandIcon domain="unknown.test" label="U" size={30} />);
    const labelled = tile('unknown.test');
    expect(labelled.textContent).toBe('U');
    expect((labelled.firstElementChild as HTMLElement).style.fontSize).toBe('15px');

    render(<BrandIcon basename="tool.exe" />);
    const plain = tile('tool.exe');
    expect(plain.style.background).toBe('var(--surface-2)');
    expect(plain.childElementCount).toBe(0);
  });
});
