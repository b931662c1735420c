// A first guess at a program's category from its publisher, install folder and name.
// The user's own choice (stored with updateAppCategory) always wins over it.

export const CATEGORIES = ['work', 'social', 'entertainment', 'games', 'browsers', 'other'] as const;

export type Category = (typeof CATEGORIES)[number];

export const CATEGORY_LABEL: Readonly<Record<Category, string>> = {
  work: 'Work',
  social: 'Social',
  entertainment: 'Entertainment',
  games: 'Games',
  browsers: 'Browsers',
  other: 'Other',
};

export interface CategoryGuess {
  category: Category;
  /** 0 to 1. */
  confidence: number;
  /** Shown to the user as the reason for the guess. */
  reason: string;
}

type Rule = readonly [pattern: RegExp, category: Category, reason: string];

const PUBLISHER_RULES: readonly Rule[] = [
  [/^microsoft$/i, 'work', 'Microsoft publisher'],
  [/jetbrains/i, 'work', 'JetBrains publisher'],
  [/atlassian/i, 'work', 'Atlassian publisher'],
  [/github/i, 'work', 'GitHub publisher'],
  [/gitlab/i, 'work', 'GitLab publisher'],
  [/figma/i, 'work', 'Figma publisher'],
  [/adobe/i, 'work', 'Adobe publisher'],
  [/slack technologies/i, 'work', 'Slack (work chat)'],
  [/zoom video/i, 'work', 'Zoom (work calls)'],
  [/linear/i, 'work', 'Linear publisher'],
  [/notion/i, 'work', 'Notion publisher'],
  [/1password|agilebits/i, 'work', 'Password manager'],
  // Ahead of the general Google rule, which would otherwise take these first.
  [/google llc.*(youtube|play)/i, 'entertainment', 'YouTube/Play publisher'],
  [/google llc/i, 'work', 'Google publisher (ambiguous — refine by name)'],
  [/apple inc/i, 'work', 'Apple publisher (ambiguous — refine by name)'],
  [/discord/i, 'social', 'Discord publisher'],
  [/whatsapp/i, 'social', 'WhatsApp publisher'],
  [/signal foundation/i, 'social', 'Signal publisher'],
  [/telegram/i, 'social', 'Telegram publisher'],
  [/meta platforms/i, 'social', 'Meta publisher'],
  [/bytedance/i, 'social', 'ByteDance publisher'],
  [/snap inc/i, 'social', 'Snap publisher'],
  [/tencent/i, 'social', 'Tencent publisher'],
  [/netflix/i, 'entertainment', 'Netflix publisher'],
  [/spotify/i, 'entertainment', 'Spotify publisher'],
  [/valve/i, 'games', 'Valve (Steam) publisher'],
  [/electronic arts/i, 'games', 'EA publisher'],
  [/activision/i, 'games', 'Activision publisher'],
  [/ubisoft/i, 'games', 'Ubisoft publisher'],
  [/epic games/i, 'games', 'Epic Games publisher'],
  [/riot games/i, 'games', 'Riot Games publisher'],
  [/blizzard/i, 'games', 'Blizzard publisher'],
  [/mojang/i, 'games', 'Mojang publisher'],
];

const NAME_RULES: readonly Rule[] = [
  [/\b(chrome|chromium|firefox|edge|brave|opera|safari|vivaldi|arc|librewolf|tor browser)\b/i, 'browsers', 'Browser'],
  [
    /\b(vs ?code|visual studio code|visual studio|vscode|rider|clion|pycharm|intellij|webstorm|phpstorm|goland|datagrip|claude code|cursor|sublime text|vim|emacs|nano|nano text|notepad\+\+|brackets|atom|netbeans|android studio|appcode|rustrover|zed)\b/i,
    'work',
    'Code editor or IDE',
  ],
  [/\b(powershell|cmd|terminal|wezterm|kitty|alacritty|windows terminal|iterm|warp|hyper)\b/i, 'work', 'Terminal emulator'],
  [/\b(git|github desktop|sourcetree|gitkraken|fork|tower)\b/i, 'work', 'Git client'],
  [
    /\b(docker|docker desktop|podman|rancher|orbstack|lima|colima|vmware|virtualbox|parallels|utm)\b/i,
    'work',
    'Container / VM tool',
  ],
  [/\b(postman|insomnia|bruno|httpie|curl|thunder client|rapid api|hoppscotch)\b/i, 'work', 'API client'],
  [
    /\b(dbeaver|tableplus|sequel ace|sequel pro|datagrip|mysql workbench|pgadmin|mongodb compass|robomongo|redisinsight|medis|beekeeper studio|navicat)\b/i,
    'work',
    'Database client',
  ],
  [/\b(wireshark|postman|charles|mitmproxy|proxyman|fiddler|burp)\b/i, 'work', 'Network inspector'],
  [/\b(office|word|excel|powerpoint|outlook|onenote|visio|project)\b/i, 'work', 'Microsoft Office'],
  [
    /\b(google docs|google sheets|google slides|google drive|google calendar|gmail)\b/i,
    'work',
    'Google Workspace',
  ],
  [/\b(notion|obsidian|roam|bear|evernote|onenote|logseq|anytype|craft)\b/i, 'work', 'Note-taking / docs'],
  [/\b(slack|microsoft teams|zoom|google meet|webex|whereby|around|skype|loom)\b/i, 'work', 'Work communication'],
  [/\b(figma|sketch|adobe xd|framer|invision|zeplin|principle|protopie|axure)\b/i, 'work', 'Design tool'],
  [
    /\b(linear|jira|asana|trello|monday|clickup|height|shortcut|linear|basecamp|asana|productboard|aha!|airtable)\b/i,
    'work',
    'Project management',
  ],
  [/\b(stripe|paypal|square|quickbooks|xero|freshbooks|wave|expensify)\b/i, 'work', 'Finance / billing tool'],
  [/\b(1password|bitwarden|lastpass|dashlane|keeper|protonpass)\b/i, 'work', 'Password manager'],
  [/\b(sip|yate)\b/i, 'work', 'VoIP / telephony'],
  [
    /\b(discord|whatsapp|signal|telegram|wechat|line|skype|viber|threema|wire|element|matrix|keybase)\b/i,
    'social',
    'Chat / messaging',
  ],
  [/\b(twitter|tweetdeck|x)\b/i, 'social', 'Twitter client'],
  [/\b(facebook|messenger|instagram|snapchat|tiktok|threads|beReal|vero)\b/i, 'social', 'Social network'],
  [/\b(reddit|apollo|tappd|narwhal|isarria|redreader)\b/i, 'social', 'Reddit client'],
  [/\b(tinder|bumble|hinge|grindr|okcupid|plenty of fish)\b/i, 'social', 'Dating app'],
  [
    /\b(youtube|yt music|youtube music|netflix|disney\+|hulu|prime video|amazon prime|hbo max|paramount|peacock|appletv|apple tv|plex|vlc|kodi|emby|jellyfin|infuse)\b/i,
    'entertainment',
    'Streaming / video',
  ],
  [
    /\b(spotify|apple music|tidal|pandora|deezer|amazon music|soundcloud|lastfm|audius)\b/i,
    'entertainment',
    'Music streaming',
  ],
  [/\b(twitch|rumble|kick|youtube gaming)\b/i, 'entertainment', 'Live streaming'],
  [
    /\b(steam|epic|epic games|origin|ubisoft connect|gog|ea app|xbox|playstation|nintendo)\b/i,
    'games',
    'Game launcher',
  ],
  [
    /\b(minecraft|roblox|fortnite|valorant|league of legends|dota|cs:|counter-strike|overwatch|apex legends|gta|gta v|cyberpunk|witcher|skyrim|fallout|battlefield|fortnite|pubg|warzone)\b/i,
    'games',
    'Game',
  ],
  [/\b(blizzard|battle.net)\b/i, 'games', 'Blizzard launcher'],
  [
    /\b(explorer|finder|file explorer|file manager|settings|control panel|system preferences|activity monitor|task manager|registry editor)\b/i,
    'other',
    'System component',
  ],
  [/\b(apple mail|spark mail|airmail|mailmate|thunderbird)\b/i, 'work', 'Email client'],
];

function byPublisher(publisher: string): CategoryGuess | null {
  for (const [pattern, category, reason] of PUBLISHER_RULES) {
    if (pattern.test(publisher)) return { category, confidence: 0.9, reason };
  }
  return null;
}

function byFolder(folder: string): CategoryGuess | null {
  if (folder.includes('steam')) return { category: 'games', confidence: 0.95, reason: 'Installed in Steam library' };
  if (folder.includes('epic games')) return { category: 'games', confidence: 0.95, reason: 'Installed in Epic library' };
  if (folder.includes('\\.cargo\\bin') || folder.includes('/.cargo/bin')) {
    return { category: 'work', confidence: 0.6, reason: 'Cargo binary' };
  }
  return null;
}

function byName(name: string): CategoryGuess | null {
  for (const [pattern, category, reason] of NAME_RULES) {
    if (pattern.test(name)) return { category, confidence: 0.7, reason: `Name matched: ${reason}` };
  }
  return null;
}

/** The first of publisher, install folder and name that a rule recognises decides. */
export function categorize(
  name: string | null | undefined,
  publisher: string | null | undefined,
  installLocation: string | null | undefined,
  kind: string = 'app',
): CategoryGuess {
  if (kind !== 'app') return { category: 'other', confidence: 0.5, reason: `System component (${kind})` };

  const pub = (publisher ?? '').trim();
  const folder = (installLocation ?? '').trim().toLowerCase();
  const appName = (name ?? '').trim();
  return (
    (pub !== '' ? byPublisher(pub) : null) ??
    (folder !== '' ? byFolder(folder) : null) ??
    (appName !== '' ? byName(appName) : null) ?? {
      category: 'other',
      confidence: 0.4,
      reason: 'No rules matched — defaulting to Other',
    }
  );
}

export interface CategorizeInput {
  displayName: string;
  publisher: string;
  installLocation: string;
}

export function categorizeAll(
  apps: readonly CategorizeInput[],
): { displayName: string; result: CategoryGuess }[] {
  return apps.map((app) => ({
    displayName: app.displayName,
    result: categorize(app.displayName, app.publisher, app.installLocation),
  }));
}

const SYSTEM_APP_NAMES = new Set([
  'windows explorer',
  'explorer',
  'task manager',
  'taskmgr',
  'system settings',
  'settings',
  'control panel',
  'spotlight',
  'finder',
  'launchpad',
  'mission control',
  'system preferences',
  'terminal',
  'windows terminal',
]);

/** Part of the operating system, by its install path or its name. */
export function isSystemApp(name: string | null | undefined, path: string | null | undefined): boolean {
  const p = (path ?? '').toLowerCase();
  if (
    p.startsWith('c:\\windows\\') ||
    p.startsWith('/system/library/') ||
    p.startsWith('/usr/bin') ||
    p.startsWith('/usr/libexec')
  ) {
    return true;
  }
  return SYSTEM_APP_NAMES.has((name ?? '').toLowerCase());
}
