import { describe, expect, it } from 'vitest';

import { BROWSER_EXES, isBrowserExe, lookupService, WEB_SERVICES } from './services';

describe('lookupService', () => {
  it.each([
    ['youtube.com', 'YouTube'],
    ['www.youtube.com', 'YouTube'],
    ['WWW.YouTube.COM', 'YouTube'],
    ['Www.reddit.com  ', 'Reddit'],
    ['mail.google.com', 'Gmail'],
    ['google.com', 'Google'],
    ['x.com', 'X'],
    ['twitter.com', 'Twitter'],
    ['news.ycombinator.com', 'Hacker News'],
  ])('%j is %s', (host, name) => {
    expect(lookupService(host)?.name).toBe(name);
  });

  it('gives the same entry with and without "www." and in any case', () => {
    const entry = lookupService('github.com');
    expect(entry).not.toBeNull();
    expect(lookupService('www.github.com')).toBe(entry);
    expect(lookupService('WWW.GitHub.com')).toBe(entry);
  });

  it.each([
    [''],
    [null],
    [undefined],
    ['example.com'],
    ['m.youtube.com'],
    ['youtube.com.evil.test'],
    ['constructor'],
    ['__proto__'],
  ])('%j is not in the catalogue', (host) => {
    expect(lookupService(host)).toBeNull();
  });

  it.each([
    ['web.whatsapp.com', 'whatsapp.com', 'WhatsApp'],
    ['web.telegram.org', 'telegram.org', 'Telegram'],
    ['notion.so', 'notion.com', 'Notion'],
    ['chatgpt.com', 'chat.openai.com', 'ChatGPT'],
  ])('%s and %s are both %s', (a, b, name) => {
    expect(lookupService(a)?.name).toBe(name);
    expect(lookupService(b)).toBe(lookupService(a));
  });

  it('keys every entry by a bare lower-case host and gives each a colour, a mark and a category', () => {
    const categories = new Set(['social', 'work', 'video', 'music', 'shopping', 'dev', 'search', 'news']);
    for (const [host, entry] of Object.entries(WEB_SERVICES)) {
      expect(host).toMatch(/^(?!www\.)[a-z0-9.-]+\.[a-z]+$/);
      expect(entry.color).toMatch(/^#[0-9A-F]{6}$/);
      expect(entry.glyph).toBeTruthy();
      expect(categories.has(entry.category)).toBe(true);
    }
  });
});

describe('isBrowserExe', () => {
  it.each([
    ['C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\MSEDGE.EXE', true],
    ['C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe', true],
    ['/usr/lib/firefox/firefox', true],
    ['/opt/brave.com/brave/brave', true],
    ['tor.exe', true],
    ['DuckDuckGo.exe', true],
    ['C:\\Program Files\\Microsoft VS Code\\Code.exe', false],
    ['C:\\Games\\arcade.exe', false],
    ['chrome.exe.bak', false],
    ['C:\\chrome\\', false],
    ['', false],
    [null, false],
  ])('%j is %s', (path, browser) => {
    expect(isBrowserExe(path)).toBe(browser);
  });

  it('knows every listed browser by its bare name and its .exe', () => {
    for (const name of BROWSER_EXES) {
      expect(isBrowserExe(name)).toBe(true);
      expect(isBrowserExe(`C:\\x\\${name.toUpperCase()}.exe`)).toBe(true);
    }
  });
});
