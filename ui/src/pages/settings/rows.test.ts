import { describe, expect, it } from 'vitest';

import { platformTexts } from '../../lib/platformTexts';
import { makeApp, makeProfile, makeRule } from '../../test/fixtures';
import type { InstalledApp } from '../../api';
import { isPicked, programChoices, togglePick, type ProgramChoice } from '../../components/programChoices';
import {
  actionText,
  checkProfileSite,
  profileHasNoEnd,
  siteSuggestions,
  storedAppIds,
  storedSites,
  conditionText,
  firedHeading,
  firedLine,
  formatLastFired,
  formatLastUsed,
  profileFormFrom,
  profileLengths,
  profileValues,
  ruleFormFrom,
  ruleInput,
  validateProfile,
  validateRule,
  withMode,
  type ProfileForm,
  type RuleForm,
} from './rows';

const NOW = Date.parse('2026-03-09T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('relative times', () => {
  it.each([
    ['not a time', 'recently', 'recently'],
    [new Date(NOW + 5 * MIN).toISOString(), 'just now', 'just now'],
    [ago(59_999), 'just now', 'just now'],
    [ago(MIN), '1m ago', '1m ago'],
    [ago(59 * MIN + 59_000), '59m ago', '59m ago'],
    [ago(HOUR), '1h ago', '1h ago'],
    [ago(23 * HOUR + 59 * MIN), '23h ago', '23h ago'],
    [ago(DAY), '1d ago', '1d ago'],
    [ago(6 * DAY + 23 * HOUR), '6d ago', '6d ago'],
    [ago(7 * DAY), '1w ago', new Date(NOW - 7 * DAY).toLocaleDateString()],
    [ago(27 * DAY + 23 * HOUR), '3w ago', new Date(NOW - 27 * DAY - 23 * HOUR).toLocaleDateString()],
    [ago(28 * DAY), new Date(NOW - 28 * DAY).toLocaleDateString(), new Date(NOW - 28 * DAY).toLocaleDateString()],
  ])('%s: used %s, fired %s', (value, used, last) => {
    expect(formatLastUsed(value, NOW)).toBe(used);
    expect(formatLastFired(value, NOW)).toBe(last);
  });

  it('reads the "+00:00" form the rules are stored with', () => {
    expect(formatLastFired('2026-03-09T10:00:00+00:00', NOW)).toBe('2h ago');
  });
});

describe('profile dialog values', () => {
  const valid: ProfileForm = {
    name: 'Writing',
    description: '',
    mode: 'custom',
    duration: '40',
    breakMinutes: '0',
    cycles: '0',
    applyBlocks: false,
    appIds: [],
    newPrograms: [],
    sites: [],
    locked: false,
  };

  it.each<[string, Partial<ProfileForm>, string | null]>([
    ['a valid form', {}, null],
    ['a blank name', { name: '   ' }, 'Give your profile a name.'],
    ['61 characters of name', { name: 'x'.repeat(61) }, 'Name is too long (max 60 characters).'],
    ['60 characters of name inside blanks', { name: `  ${'x'.repeat(60)}  ` }, null],
    ['241 characters of description', { description: 'd'.repeat(241) }, 'Description is too long (max 240 characters).'],
    ['a focus of 4', { duration: '4' }, 'Duration must be between 5 and 240 minutes.'],
    ['a focus of 241', { duration: '241' }, 'Duration must be between 5 and 240 minutes.'],
    ['an empty focus field (0)', { duration: '' }, 'Duration must be between 5 and 240 minutes.'],
    ['a break of -1', { breakMinutes: '-1' }, 'Break must be between 0 and 60 minutes.'],
    ['a break of 61', { breakMinutes: '61' }, 'Break must be between 0 and 60 minutes.'],
    ['13 cycles', { cycles: '13' }, 'Cycles must be between 0 and 12 (0 = single focus).'],
    ['the limits themselves', { duration: '240', breakMinutes: '60', cycles: '12' }, null],
    ['a blank name and a bad focus: the name first', { name: '', duration: '1' }, 'Give your profile a name.'],
  ])('%s', (_label, change, message) => {
    expect(validateProfile({ ...valid, ...change })).toBe(message);
  });

  it('trims the name and description, sends a blank description as null and empty fields as 0', () => {
    expect(profileValues({ ...valid, name: '  Study ', description: '   ', breakMinutes: '' })).toEqual({
      name: 'Study',
      description: null,
      mode: 'custom',
      duration_minutes: 40,
      break_minutes: 0,
      cycles: 0,
      apply_blocks: false,
      blocked_app_ids_json: '[]',
      blocked_sites_json: '[]',
      locked: false,
    });
    expect(profileValues({ ...valid, description: ' For essays ' }).description).toBe('For essays');
  });

  it('fixes the preset modes’ lengths and keeps them when going back to custom', () => {
    const deep = withMode({ ...valid, duration: '40', breakMinutes: '3', cycles: '1' }, 'deep');
    expect([deep.duration, deep.breakMinutes, deep.cycles]).toEqual(['52', '17', '4']);
    const custom = withMode(deep, 'custom');
    expect([custom.mode, custom.duration, custom.breakMinutes, custom.cycles]).toEqual(['custom', '52', '17', '4']);
    const classic = withMode(custom, 'classic');
    expect([classic.duration, classic.breakMinutes, classic.cycles]).toEqual(['25', '5', '4']);
  });

  it('starts a new profile as a classic one, and an edited preset profile with its mode’s lengths', () => {
    expect(profileFormFrom(null)).toEqual({
      name: '',
      description: '',
      mode: 'classic',
      duration: '25',
      breakMinutes: '5',
      cycles: '4',
      applyBlocks: true,
      appIds: [],
      newPrograms: [],
      sites: [],
      locked: false,
    });
    const stored = makeProfile(3, 'Odd', { mode: 'deep', duration_minutes: 30, break_minutes: 2, cycles: 9 });
    expect(profileFormFrom(stored)).toMatchObject({ mode: 'deep', duration: '52', breakMinutes: '17', cycles: '4' });
    const custom = makeProfile(4, 'Own', { mode: 'custom', duration_minutes: 30, break_minutes: 0, cycles: 0 });
    expect(profileFormFrom(custom)).toMatchObject({ duration: '30', breakMinutes: '0', cycles: '0' });
  });

  it('keeps an edited profile’s stored block lists; a new one gets empty lists', () => {
    const stored = makeProfile(2, 'Deep', { blocked_app_ids_json: '[3,7]', blocked_sites_json: '["x.com"]' });
    expect(profileValues(profileFormFrom(stored))).toMatchObject({
      blocked_app_ids_json: '[3,7]',
      blocked_sites_json: '["x.com"]',
    });
    expect(profileValues(profileFormFrom(null))).toMatchObject({ blocked_app_ids_json: '[]', blocked_sites_json: '[]' });
  });

  it.each([
    [{ duration_minutes: 25, break_minutes: 5, cycles: 4 }, '25 min · 5 min break · 4 cycles'],
    [{ duration_minutes: 90, break_minutes: 0, cycles: 0 }, '90 min'],
    [{ duration_minutes: 40, break_minutes: 0, cycles: 2 }, '40 min · 2 cycles'],
    [{ duration_minutes: 40, break_minutes: 10, cycles: 0 }, '40 min · 10 min break'],
  ])('lengths of %o: %s', (profile, text) => {
    expect(profileLengths(profile)).toBe(text);
  });
});

describe('rule dialog values', () => {
  const valid: RuleForm = { ...ruleFormFrom(null), name: 'Coding', bundleId: 'code.exe', appId: 4 };

  it.each<[string, Partial<RuleForm>, string | null]>([
    ['a valid form', {}, null],
    ['a blank name', { name: ' ' }, 'Give your rule a name.'],
    ['61 characters of name', { name: 'r'.repeat(61) }, 'Name is too long (max 60 characters).'],
    ['a blank bundle id', { bundleId: '  ' }, platformTexts.appInFocusMissing],
    ['no schedule picked', { conditionType: 'schedule_active' }, 'Pick a schedule.'],
    ['a blank bundle id once the condition is a schedule', { conditionType: 'schedule_active', scheduleId: 2, bundleId: '' }, null],
    ['no app picked', { appId: 0 }, 'Pick an app.'],
    ['no app picked to unblock', { actionType: 'remove_app_block', appId: 0 }, 'Pick an app.'],
    ['a blank domain', { actionType: 'add_site_block', domain: ' ' }, 'Enter a domain.'],
    ['a blank domain to unblock', { actionType: 'remove_site_block' }, 'Enter a domain.'],
    ['a pause of 0', { actionType: 'pause_all_blocks', pauseMinutes: '0' }, 'Pause duration must be 1..240 minutes.'],
    ['a pause of 241', { actionType: 'pause_all_blocks', pauseMinutes: '241' }, 'Pause duration must be 1..240 minutes.'],
    ['an empty pause field', { actionType: 'pause_all_blocks', pauseMinutes: '' }, 'Pause duration must be 1..240 minutes.'],
    ['resume needs nothing', { actionType: 'resume_all_blocks', appId: 0 }, null],
    ['no schedule and no app: the condition first', { conditionType: 'schedule_active', appId: 0 }, 'Pick a schedule.'],
  ])('%s', (_label, change, message) => {
    expect(validateRule({ ...valid, ...change })).toBe(message);
  });

  it('starts a new rule on an app in focus blocking an app, active, with a 15-minute pause', () => {
    expect(ruleFormFrom(null)).toEqual({
      name: '',
      isActive: true,
      conditionType: 'app_in_focus',
      bundleId: '',
      scheduleId: 0,
      actionType: 'add_app_block',
      appId: 0,
      domain: '',
      pauseMinutes: '15',
    });
  });

  it('starts an edit from the rule, with the other kinds’ fields empty', () => {
    const rule = makeRule(5, 'Meetings', {
      is_active: false,
      condition: { type: 'schedule_active', schedule_id: 8 },
      action: { type: 'pause_all_blocks', pause_duration_minutes: 45 },
    });
    expect(ruleFormFrom(rule)).toEqual({
      name: 'Meetings',
      isActive: false,
      conditionType: 'schedule_active',
      bundleId: '',
      scheduleId: 8,
      actionType: 'pause_all_blocks',
      appId: 0,
      domain: '',
      pauseMinutes: '45',
    });
  });

  it('builds the tagged objects, trimming and lower-casing the bundle id and the domain', () => {
    expect(
      ruleInput({ ...valid, name: ' Code ', bundleId: ' Code.EXE ', actionType: 'remove_site_block', domain: ' News.Example.COM ' }),
    ).toEqual({
      name: 'Code',
      is_active: true,
      condition: { type: 'app_in_focus', bundle_id: 'code.exe' },
      action: { type: 'remove_site_block', domain: 'news.example.com' },
    });
  });
});

describe('rule texts', () => {
  it.each([
    [{ type: 'app_in_focus', bundle_id: 'code.exe' } as const, 'code.exe is in focus'],
    [{ type: 'schedule_active', schedule_id: 3 } as const, 'schedule #3 is active'],
    [{ type: 'focus_mode_active' } as const, 'focus mode is on'],
  ])('condition %o: %s', (condition, text) => {
    expect(conditionText(condition)).toBe(text);
  });

  it.each([
    [{ type: 'add_app_block', app_id: 4 } as const, 'block app #4'],
    [{ type: 'remove_app_block', app_id: 4 } as const, 'unblock app #4'],
    [{ type: 'add_site_block', domain: 'x.com' } as const, 'block x.com'],
    [{ type: 'remove_site_block', domain: 'x.com' } as const, 'unblock x.com'],
    [{ type: 'pause_all_blocks', pause_duration_minutes: 30 } as const, 'pause all blocks for 30 min'],
    [{ type: 'resume_all_blocks' } as const, 'resume all blocks'],
  ])('action %o: %s', (action, text) => {
    expect(actionText(action)).toBe(text);
  });

  it('heads the last test with a count that agrees in number, and names the target when there is one', () => {
    expect([firedHeading(0), firedHeading(1), firedHeading(2)]).toEqual([
      'Last test (0 rules fired)',
      'Last test (1 rule fired)',
      'Last test (2 rules fired)',
    ]);
    expect(firedLine({ rule_id: 1, rule_name: 'Code', action_type: 'add_site_block', target: 'x.com' })).toBe(
      'Code → add_site_block (x.com)',
    );
    expect(firedLine({ rule_id: 2, rule_name: 'Calm', action_type: 'resume_all_blocks', target: null })).toBe(
      'Calm → resume_all_blocks',
    );
  });
});

describe('a profile\'s block lists and lock', () => {
  const installed = (display_name: string, display_icon: string, install_location = ''): InstalledApp => ({
    display_name,
    publisher: '',
    install_location,
    display_icon,
    kind: 'app',
  });

  it('offers recognisable installed programs (tracked ones by id) and tracked ones no scan found, by name', () => {
    const choices = programChoices(
      [
        installed('Steam', 'C:\\Games\\Steam\\steam.exe,0'),
        installed('Slack', '/usr/share/icons/slack.png', '/usr/bin/slack'),
        installed('Mystery', ''),
        { ...installed('Some SDK', 'C:\\rt\\rt.exe'), kind: 'sdk' },
      ],
      [makeApp(4, 'c:\\games\\steam\\steam.exe', { display_name: 'Steam' }), makeApp(9, '/opt/zed/zed', { display_name: 'Zed' })],
    );
    expect(choices.map((c) => [c.name, c.appId, c.path])).toEqual([
      ['Slack', null, '/usr/share/icons/slack.png'],
      ['Steam', 4, 'C:\\Games\\Steam\\steam.exe'],
      ['Zed', 9, '/opt/zed/zed'],
    ]);
  });

  it('picks and unpicks tracked programs by id and untracked ones by key', () => {
    const [slack, steam] = programChoices(
      [installed('Slack', '/usr/bin/slack'), installed('Steam', 'C:\\steam.exe')],
      [makeApp(4, 'c:\\steam.exe', { display_name: 'Steam' })],
    ) as [ProgramChoice, ProgramChoice];
    let form = { appIds: [1], newPrograms: [] as { key: string; path: string; name: string }[] };
    form = togglePick(togglePick(form, steam), slack);
    expect(form).toEqual({ appIds: [1, 4], newPrograms: [{ key: 'slack', path: '/usr/bin/slack', name: 'Slack' }] });
    expect([isPicked(form, steam), isPicked(form, slack)]).toEqual([true, true]);
    form = togglePick(togglePick(form, steam), slack);
    expect(form).toEqual({ appIds: [1], newPrograms: [] });
  });

  it.each([
    ['[3,7]', '["x.com"]', [3, 7], ['x.com']],
    ['[3,3,"7",0,-2,1.5]', '["x.com","x.com","",4]', [3], ['x.com']],
    ['not json', '{"a":1}', [], []],
    ['', 'null', [], []],
  ])('reads stored lists %s / %s', (apps, sites, ids, domains) => {
    expect(storedAppIds(apps)).toEqual(ids);
    expect(storedSites(sites)).toEqual(domains);
  });

  it.each([
    ['https://www.Reddit.com/r/x', [], 'reddit.com', null],
    ['reddit.com', ['reddit.com'], null, 'reddit.com is already in this profile.'],
    ['not a domain', [], null, 'That doesn\'t look like a valid domain. Try something like "instagram.com".'],
    ['   ', [], null, 'Enter a domain (e.g. instagram.com)'],
  ])('checks a typed site %j', (input, picked, domain, error) => {
    expect(checkProfileSite(input, picked)).toEqual({ domain, error });
  });

  it('suggests the blocklist then the most visited, once each and none already picked', () => {
    expect(siteSuggestions(['Reddit.com', 'x.com'], ['youtube.com', 'reddit.com', 'news.ycombinator.com'], ['x.com'])).toEqual([
      'reddit.com',
      'youtube.com',
      'news.ycombinator.com',
    ]);
  });

  it.each([
    ['breaks without a number of cycles', '5', '0', true],
    ['no breaks and no cycles: one focus', '0', '0', false],
    ['breaks and cycles', '5', '4', false],
  ])('%s: no end = %s', (_case, breakMinutes, cycles, noEnd) => {
    expect(profileHasNoEnd({ breakMinutes, cycles })).toBe(noEnd);
    const form = { ...profileFormFrom(null), mode: 'custom' as const, name: 'X', breakMinutes, cycles, locked: true };
    expect(profileValues(form).locked).toBe(!noEnd);
  });

  it('stores the picked ids with the ids the new programs got, and the sites, as JSON', () => {
    const form = { ...profileFormFrom(null), name: 'X', appIds: [4, 9], sites: ['reddit.com', 'x.com'] };
    expect(profileValues(form, [12, 4])).toMatchObject({ blocked_app_ids_json: '[4,9,12]', blocked_sites_json: '["reddit.com","x.com"]' });
  });
});
