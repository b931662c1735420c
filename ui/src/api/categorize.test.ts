import { describe, expect, it } from 'vitest';

import { CATEGORIES, CATEGORY_LABEL, categorize, categorizeAll, isSystemApp } from './categorize';

describe('categorize by publisher', () => {
  it.each([
    ['Microsoft', 'work', 'Microsoft publisher'],
    ['  MICROSOFT ', 'work', 'Microsoft publisher'],
    ['JetBrains s.r.o.', 'work', 'JetBrains publisher'],
    ['Slack Technologies, LLC', 'work', 'Slack (work chat)'],
    ['AgileBits Inc.', 'work', 'Password manager'],
    ['Google LLC', 'work', 'Google publisher (ambiguous — refine by name)'],
    ['Google LLC — YouTube', 'entertainment', 'YouTube/Play publisher'],
    ['Google LLC (Google Play Games)', 'entertainment', 'YouTube/Play publisher'],
    ['Apple Inc.', 'work', 'Apple publisher (ambiguous — refine by name)'],
    ['Meta Platforms, Inc.', 'social', 'Meta publisher'],
    ['Spotify AB', 'entertainment', 'Spotify publisher'],
    ['Valve Corporation', 'games', 'Valve (Steam) publisher'],
    ['Mojang Studios', 'games', 'Mojang publisher'],
  ])('%j gives %s (%s)', (publisher, category, reason) => {
    expect(categorize('Some Tool', publisher, '')).toEqual({ category, confidence: 0.9, reason });
  });

  it('decides before the folder and the name', () => {
    expect(categorize('Google Chrome', 'Valve', 'D:\\SteamLibrary')).toEqual({
      category: 'games',
      confidence: 0.9,
      reason: 'Valve (Steam) publisher',
    });
  });

  it('takes "^microsoft$" as the whole text only, so Microsoft Corporation falls to the name', () => {
    expect(categorize('Microsoft Word', 'Microsoft Corporation', 'C:\\Program Files\\Microsoft Office')).toEqual({
      category: 'work',
      confidence: 0.7,
      reason: 'Name matched: Microsoft Office',
    });
  });
});

describe('categorize by install folder', () => {
  it.each([
    ['D:\\SteamLibrary\\steamapps\\common\\Hades', 'games', 0.95, 'Installed in Steam library'],
    ['  C:\\Program Files (x86)\\STEAM\\  ', 'games', 0.95, 'Installed in Steam library'],
    ['C:\\Program Files\\Epic Games\\Fortnite', 'games', 0.95, 'Installed in Epic library'],
    ['C:\\Users\\me\\.cargo\\bin', 'work', 0.6, 'Cargo binary'],
    ['/home/me/.cargo/bin/rg', 'work', 0.6, 'Cargo binary'],
  ])('%j gives %s, %s', (folder, category, confidence, reason) => {
    expect(categorize('Untitled', '', folder)).toEqual({ category, confidence, reason });
  });

  it('is used when the publisher matches nothing', () => {
    expect(categorize('Hades', 'Supergiant Games', 'D:\\SteamLibrary\\steamapps\\common\\Hades').reason).toBe(
      'Installed in Steam library',
    );
  });
});

describe('categorize by name', () => {
  it.each([
    ['Google Chrome', 'browsers', 'Browser'],
    ['Arc', 'browsers', 'Browser'],
    ['Tor Browser', 'browsers', 'Browser'],
    ['Visual Studio Code', 'work', 'Code editor or IDE'],
    ['VSCode', 'work', 'Code editor or IDE'],
    ['Windows Terminal', 'work', 'Terminal emulator'],
    ['GitHub Desktop', 'work', 'Git client'],
    ['Docker Desktop', 'work', 'Container / VM tool'],
    ['Postman', 'work', 'API client'],
    ['Wireshark', 'work', 'Network inspector'],
    ['Microsoft Excel', 'work', 'Microsoft Office'],
    ['Obsidian', 'work', 'Note-taking / docs'],
    ['Microsoft Teams', 'work', 'Work communication'],
    ['Figma', 'work', 'Design tool'],
    ['Bitwarden', 'work', 'Password manager'],
    ['Discord', 'social', 'Chat / messaging'],
    ['X', 'social', 'Twitter client'],
    ['Instagram', 'social', 'Social network'],
    ['VLC media player', 'entertainment', 'Streaming / video'],
    ['Spotify', 'entertainment', 'Music streaming'],
    ['Twitch', 'entertainment', 'Live streaming'],
    ['Steam', 'games', 'Game launcher'],
    ['Minecraft Launcher', 'games', 'Game'],
    ['Battle.net', 'games', 'Blizzard launcher'],
    ['File Explorer', 'other', 'System component'],
    ['Thunderbird', 'work', 'Email client'],
  ])('%j gives %s (%s)', (name, category, reason) => {
    expect(categorize(name, '', '')).toEqual({ category, confidence: 0.7, reason: `Name matched: ${reason}` });
  });

  it.each([['Arcade Paradise'], ['Paintbrush'], ['Codex'], ['Excellent Notes 2']])(
    '%j matches no rule: words must stand whole',
    (name) => {
      expect(categorize(name, '', '')).toEqual({
        category: 'other',
        confidence: 0.4,
        reason: 'No rules matched — defaulting to Other',
      });
    },
  );

  it('takes the first rule that matches', () => {
    // "Postman" is in both the API-client and the network-inspector lists.
    expect(categorize('Postman', null, null).reason).toBe('Name matched: API client');
  });
});

describe('categorize of other kinds and empty input', () => {
  it.each([['driver'], ['system'], ['service'], ['sdk']])('kind %s is a system component whatever its name', (kind) => {
    expect(categorize('Google Chrome', 'Valve', 'D:\\Steam', kind)).toEqual({
      category: 'other',
      confidence: 0.5,
      reason: `System component (${kind})`,
    });
  });

  it('defaults to Other with nothing to go on', () => {
    expect(categorize('  ', ' ', '', 'app')).toEqual({
      category: 'other',
      confidence: 0.4,
      reason: 'No rules matched — defaulting to Other',
    });
  });

  it('categorizeAll judges each program as an app', () => {
    expect(
      categorizeAll([
        { displayName: 'Slack', publisher: 'Slack Technologies', installLocation: '' },
        { displayName: 'Hades', publisher: '', installLocation: 'D:\\Steam\\Hades' },
      ]),
    ).toEqual([
      { displayName: 'Slack', result: { category: 'work', confidence: 0.9, reason: 'Slack (work chat)' } },
      { displayName: 'Hades', result: { category: 'games', confidence: 0.95, reason: 'Installed in Steam library' } },
    ]);
  });

  it('labels every category', () => {
    expect(CATEGORIES.map((c) => CATEGORY_LABEL[c])).toEqual([
      'Work',
      'Social',
      'Entertainment',
      'Games',
      'Browsers',
      'Other',
    ]);
  });
});

describe('isSystemApp', () => {
  it.each([
    ['Notepad', 'C:\\Windows\\System32\\notepad.exe', true],
    ['Whatever', 'c:\\windows\\explorer.exe', true],
    ['Spotlight', '/System/Library/CoreServices/Spotlight.app', true],
    ['ls', '/usr/bin/ls', true],
    ['helper', '/usr/libexec/helper', true],
    ['Finder', '', true],
    ['Windows Terminal', null, true],
    ['TASKMGR', null, true],
    ['Slack', 'C:\\Users\\me\\AppData\\Local\\slack\\slack.exe', false],
    ['Firefox', '/usr/lib/firefox/firefox', false],
    ['Windows Explorer Tweaks', 'D:\\Windows\\tool.exe', false],
    ['', '', false],
  ])('%j at %j is %s', (name, path, system) => {
    expect(isSystemApp(name, path)).toBe(system);
  });
});
