// A domain as a person types it, checked the one way wherever a site is added: to the
// blocklist, or to what a focus profile blocks.

/** Named in the add-site dialog's placeholder and inline errors. */
export const EXAMPLE_DOMAIN = 'instagram.com';

/** "https://WWW.Example.com/a/b" → "example.com". */
export function normalizeDomainInput(input: string): string {
  return input
    .trim()
    .toLowerCase()
    .replace(/^https?:\/\//, '')
    .replace(/\/.*$/, '')
    .replace(/^www\./, '');
}

/** Two or more dot-separated labels of letters, digits and inner hyphens, 1 to 63 long. */
export const DOMAIN_PATTERN = /^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/i;

/** The verdict on typed input: the domain to send, or the inline error. */
export function checkDomainInput(
  input: string,
  blockedDomains: readonly string[],
): { domain: string; error: null } | { domain: null; error: string } {
  const domain = normalizeDomainInput(input);
  if (domain === '') return { domain: null, error: `Enter a domain (e.g. ${EXAMPLE_DOMAIN})` };
  if (!DOMAIN_PATTERN.test(domain)) {
    return { domain: null, error: `That doesn't look like a valid domain. Try something like "${EXAMPLE_DOMAIN}".` };
  }
  if (blockedDomains.some((d) => d.toLowerCase() === domain)) {
    return { domain: null, error: `${domain} is already on your blocklist.` };
  }
  return { domain, error: null };
}
