// Well-known websites with a name, a colour and a mark; and which programs are browsers.

import { GLYPHS, type Glyph } from '../components/brandGlyphs';

export { GlobeGlyph } from '../components/brandGlyphs';

/** The catalogue's own website categories (not the app categories). */
export type WebsiteCategory = 'social' | 'work' | 'video' | 'music' | 'shopping' | 'dev' | 'search' | 'news';

export interface WebService {
  name: string;
  /** Tile background, a hex colour. */
  color: string;
  glyph: Glyph;
  category: WebsiteCategory;
}

/** The tile colours the catalogue uses. */
export const SERVICE_PALETTE = {
  pink500: '#EC4899',
  red500: '#EF4444',
  red600: '#DC2626',
  red700: '#B91C1C',
  orange500: '#F97316',
  orange600: '#EA580C',
  amber500: '#F59E0B',
  yellow500: '#EAB308',
  green500: '#22C55E',
  emerald600: '#059669',
  teal600: '#0D9488',
  sky500: '#0EA5E9',
  blue500: '#3B82F6',
  blue600: '#2563EB',
  blue700: '#1D4ED8',
  indigo500: '#6366F1',
  purple500: '#A855F7',
  purple600: '#9333EA',
  fuchsia500: '#D946EF',
  neutral900: '#171717',
} as const;

const P = SERVICE_PALETTE;

function service(name: string, color: string, glyph: Glyph, category: WebsiteCategory): WebService {
  return { name, color, glyph, category };
}

const whatsapp = service('WhatsApp', P.green500, GLYPHS.whatsapp, 'social');
const telegram = service('Telegram', P.sky500, GLYPHS.telegram, 'social');
const notion = service('Notion', P.neutral900, GLYPHS.notion, 'work');
const chatgpt = service('ChatGPT', P.emerald600, GLYPHS.chatgpt, 'work');

/** Keyed by host, lower case, without "www.". */
export const WEB_SERVICES: Readonly<Record<string, WebService>> = {
  'instagram.com': service('Instagram', P.pink500, GLYPHS.instagram, 'social'),
  'twitter.com': service('Twitter', P.sky500, GLYPHS.twitter, 'social'),
  'x.com': service('X', P.neutral900, GLYPHS.twitter, 'social'),
  'facebook.com': service('Facebook', P.blue600, GLYPHS.facebook, 'social'),
  'reddit.com': service('Reddit', P.orange500, GLYPHS.reddit, 'social'),
  'tiktok.com': service('TikTok', P.neutral900, GLYPHS.tiktok, 'social'),
  'linkedin.com': service('LinkedIn', P.blue700, GLYPHS.linkedin, 'social'),
  'pinterest.com': service('Pinterest', P.red600, GLYPHS.pinterest, 'social'),
  'messenger.com': service('Messenger', P.blue500, GLYPHS.messenger, 'social'),
  'web.whatsapp.com': whatsapp,
  'whatsapp.com': whatsapp,
  'web.telegram.org': telegram,
  'telegram.org': telegram,
  'discord.com': service('Discord', P.indigo500, GLYPHS.discord, 'social'),
  'slack.com': service('Slack', P.fuchsia500, GLYPHS.slack, 'work'),
  'youtube.com': service('YouTube', P.red600, GLYPHS.youtube, 'video'),
  'netflix.com': service('Netflix', P.red700, GLYPHS.netflix, 'video'),
  'twitch.tv': service('Twitch', P.purple600, GLYPHS.twitch, 'video'),
  'vimeo.com': service('Vimeo', P.sky500, GLYPHS.vimeo, 'video'),
  'spotify.com': service('Spotify', P.green500, GLYPHS.spotify, 'music'),
  'soundcloud.com': service('SoundCloud', P.orange500, GLYPHS.soundcloud, 'music'),
  'music.apple.com': service('Apple Music', P.pink500, GLYPHS.appleMusic, 'music'),
  'mail.google.com': service('Gmail', P.red500, GLYPHS.gmail, 'work'),
  'docs.google.com': service('Google Docs', P.blue500, GLYPHS.googleDocs, 'work'),
  'drive.google.com': service('Google Drive', P.yellow500, GLYPHS.googleDrive, 'work'),
  'calendar.google.com': service('Google Calendar', P.blue500, GLYPHS.googleCalendar, 'work'),
  'notion.so': notion,
  'notion.com': notion,
  'figma.com': service('Figma', P.purple500, GLYPHS.figma, 'work'),
  'linear.app': service('Linear', P.indigo500, GLYPHS.linear, 'work'),
  'github.com': service('GitHub', P.neutral900, GLYPHS.github, 'dev'),
  'gitlab.com': service('GitLab', P.orange500, GLYPHS.gitlab, 'dev'),
  'stackoverflow.com': service('Stack Overflow', P.orange500, GLYPHS.stackOverflow, 'dev'),
  'chatgpt.com': chatgpt,
  'chat.openai.com': chatgpt,
  'claude.ai': service('Claude', P.orange500, GLYPHS.anthropic, 'work'),
  'perplexity.ai': service('Perplexity', P.teal600, GLYPHS.perplexity, 'work'),
  'gemini.google.com': service('Gemini', P.blue600, GLYPHS.gemini, 'work'),
  'google.com': service('Google', P.blue500, GLYPHS.google, 'search'),
  'news.ycombinator.com': service('Hacker News', P.orange500, GLYPHS.hackernews, 'news'),
  'cnn.com': service('CNN', P.red600, GLYPHS.cnn, 'news'),
  'amazon.com': service('Amazon', P.amber500, GLYPHS.amazon, 'shopping'),
  'ebay.com': service('eBay', P.blue500, GLYPHS.ebay, 'shopping'),
  'aliexpress.com': service('AliExpress', P.orange600, GLYPHS.aliexpress, 'shopping'),
};

/** The catalogue entry of a host, with or without "www.", in any case. */
export function lookupService(domain: string | null | undefined): WebService | null {
  if (!domain) return null;
  const host = domain.replace(/^www\./i, '').toLowerCase().trim();
  return Object.hasOwn(WEB_SERVICES, host) ? (WEB_SERVICES[host] ?? null) : null;
}

/** Executable names (no ".exe") of the browsers whose time belongs to websites. */
export const BROWSER_EXES: readonly string[] = [
  'chrome',
  'msedge',
  'firefox',
  'brave',
  'opera',
  'vivaldi',
  'arc',
  'chromium',
  'iexplore',
  'shift',
  'comet',
  'thorium',
  'tor',
  'duckduckgo',
];

const browserExes = new Set(BROWSER_EXES);

export function isBrowserExe(path: string | null | undefined): boolean {
  if (!path) return false;
  const slash = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path
    .slice(slash + 1)
    .toLowerCase()
    .replace(/\.exe$/, '');
  return browserExes.has(name);
}
