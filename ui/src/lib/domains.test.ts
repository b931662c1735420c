import { describe, expect, it } from 'vitest';

import { checkDomainInput, DOMAIN_PATTERN, normalizeDomainInput } from './domains';

describe('normalizeDomainInput', () => {
  it.each([
    ['HTTPS://WWW.Example.COM/some/path?q=1', 'example.com'],
    ['  http://news.example.org/  ', 'news.example.org'],
    ['www.reddit.com', 'reddit.com'],
    ['Reddit.com/r/all', 'reddit.com'],
    ['example.com', 'example.com'],
    // Only a leading www. goes; one further in is part of the name.
    ['shop.www.example.com', 'shop.www.example.com'],
    ['https://', ''],
    ['   ', ''],
  ])('%j → %j', (input, domain) => {
    expect(normalizeDomainInput(input)).toBe(domain);
  });
});

describe('DOMAIN_PATTERN', () => {
  it.each([
    ['example.com', true],
    ['a.co', true],
    ['sub.example.co.uk', true],
    ['my-site.io', true],
    ['123.45', true],
    ['EXAMPLE.COM', true],
    [`${'a'.repeat(63)}.com`, true],
    [`${'a'.repeat(64)}.com`, false],
    ['localhost', false],
    ['-site.com', false],
    ['site-.com', false],
    ['a..com', false],
    ['.com', false],
    ['example.com.', false],
    ['under_score.com', false],
    ['exa mple.com', false],
    ['', false],
  ])('%j matches: %s', (domain, matches) => {
    expect(DOMAIN_PATTERN.test(domain)).toBe(matches);
  });
});

describe('checkDomainInput', () => {
  it.each([
    ['', 'Enter a domain (e.g. instagram.com)'],
    ['https://www.', 'Enter a domain (e.g. instagram.com)'],
    ['localhost', 'That doesn\'t look like a valid domain. Try something like "instagram.com".'],
    ['WWW.Reddit.com/r/all', 'reddit.com is already on your blocklist.'],
  ])('refuses %j: %s', (input, error) => {
    expect(checkDomainInput(input, ['Reddit.com', 'x.com'])).toEqual({ domain: null, error });
  });

  it('passes the normalised domain on', () => {
    expect(checkDomainInput(' HTTP://www.Example.com/a ', ['reddit.com'])).toEqual({ domain: 'example.com', error: null });
  });
});
