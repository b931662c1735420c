// Our own single-colour marks for brands and web services, each drawn in a 24 × 24 box.
// They are plain shapes and letter forms, not the companies' logos; they take the
// colour of the text (white on a brand tile).

import type { ReactNode } from 'react';

/** Shapes in a 24 × 24 box, drawn in `currentColor`; see `BrandIcon`. */
export type Glyph = ReactNode;

function Strokes({ width = 2.4, children }: { width?: number; children: ReactNode }) {
  return (
    <g fill="none" stroke="currentColor" strokeWidth={width} strokeLinecap="round" strokeLinejoin="round">
      {children}
    </g>
  );
}

// A circle as a sub-path, so that holes can be cut with the even-odd rule.
function ring(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z`;
}

export const GLYPHS = {
  // ---- brands ----
  vscode: (
    <Strokes>
      <path d="M8.5 7 3.5 12l5 5M15.5 7l5 5-5 5M13.5 5l-3 14" />
    </Strokes>
  ),
  slack: (
    <Strokes>
      <path d="M9.5 4 8 20M16 4l-1.5 16M4.5 9h16M3.5 15h16" />
    </Strokes>
  ),
  youtube: (
    <path
      fillRule="evenodd"
      d="M6 5h12a4 4 0 0 1 4 4v6a4 4 0 0 1-4 4H6a4 4 0 0 1-4-4V9a4 4 0 0 1 4-4Zm4 4v6l5.2-3Z"
    />
  ),
  notion: (
    <Strokes width={2}>
      <rect x="3.5" y="3.5" width="17" height="17" rx="3" />
      <path d="M9 16V8l6 8V8" />
    </Strokes>
  ),
  figma: (
    <>
      <circle cx="9" cy="5.5" r="3" />
      <circle cx="15" cy="5.5" r="3" />
      <circle cx="9" cy="12" r="3" />
      <circle cx="15" cy="12" r="3" />
      <circle cx="9" cy="18.5" r="3" />
    </>
  ),
  spotify: (
    <Strokes>
      <path d="M5.5 9.5c4.5-1.6 9-1.2 13 1M6.5 13c3.8-1.2 7.4-.9 10.5.9M7.5 16.4c3-.9 5.8-.7 8.2.7" />
    </Strokes>
  ),
  discord: (
    <path
      fillRule="evenodd"
      d={
        'M6 6.5C8 5.5 10 5 12 5s4 .5 6 1.5c1.6 2.6 2.5 5.4 2.5 8.5-1.8 1.6-3.6 2.5-5.5 3l-1-2h-4l-1 2c-1.9-.5-3.7-1.4-5.5-3 0-3.1.9-5.9 2.5-8.5Z' +
        ring(9, 12.2, 1.6) +
        ring(15, 12.2, 1.6)
      }
    />
  ),
  whatsapp: (
    <Strokes width={2}>
      <path d="M12 3.5a8.5 8.5 0 0 0-7.4 12.7L3.5 20.5l4.4-1.1A8.5 8.5 0 1 0 12 3.5Z" />
      <path d="M9 9c.4 2.6 2.4 4.8 5.6 5.6" />
    </Strokes>
  ),
  telegram: <path d="M3 11.2 20.5 4.5l-2.9 15-5.3-3.9-2.8 2.9-.2-4.5 7-6.2-8.8 5.3Z" />,
  twitter: (
    <Strokes width={2.8}>
      <path d="M5 4.5 19 19.5M19 4.5 5 19.5" />
    </Strokes>
  ),
  github: (
    <Strokes width={2}>
      <circle cx="7" cy="5.5" r="2.3" />
      <circle cx="7" cy="18.5" r="2.3" />
      <circle cx="17" cy="8.5" r="2.3" />
      <path d="M7 7.8v8.4M17 10.8c0 3-2.5 4.2-10 5.4" />
    </Strokes>
  ),
  anthropic: (
    <Strokes width={2.6}>
      <path d="M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4" />
    </Strokes>
  ),
  reddit: (
    <>
      <path fillRule="evenodd" d={ring(12, 14.5, 7) + ring(9.3, 14, 1.4) + ring(14.7, 14, 1.4)} />
      <circle cx="17" cy="4" r="1.7" />
      <Strokes width={1.6}>
        <path d="M12 7.5 13.5 3.6 17 4" />
      </Strokes>
    </>
  ),
  hackernews: (
    <Strokes width={2.8}>
      <path d="M6.5 5 12 13l5.5-8M12 13v6.5" />
    </Strokes>
  ),
  linkedin: (
    <>
      <rect x="4.5" y="9.5" width="3.2" height="10" rx="1" />
      <circle cx="6.1" cy="5.6" r="2" />
      <Strokes width={3}>
        <path d="M11.5 19.5v-10M11.5 13.5c0-2.2 1.5-4 3.6-4s3.4 1.4 3.4 4v6" />
      </Strokes>
    </>
  ),
  google: (
    <Strokes width={2.8}>
      <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M12.5 12h7" />
    </Strokes>
  ),
  instagram: (
    <>
      <Strokes width={2}>
        <rect x="3.5" y="3.5" width="17" height="17" rx="5" />
        <circle cx="12" cy="12" r="4" />
      </Strokes>
      <circle cx="17.2" cy="6.8" r="1.3" />
    </>
  ),
  facebook: (
    <Strokes width={2.8}>
      <path d="M14.5 20.5V10c0-2.6 1.3-4 3.8-4h.7M10 12h8" />
    </Strokes>
  ),
  tiktok: (
    <Strokes width={2.6}>
      <path d="M13.5 3.5V15a3.6 3.6 0 1 1-3.6-3.6M13.5 3.5c.4 2.7 2.3 4.6 5 4.8" />
    </Strokes>
  ),
  youtubeMusic: (
    <>
      <Strokes width={2}>
        <circle cx="12" cy="12" r="8.5" />
      </Strokes>
      <path d="M10 8.5v7l6-3.5Z" />
    </>
  ),
  pinterest: (
    <Strokes width={2.8}>
      <path d="M9 20.5v-16h4.5a4.5 4.5 0 0 1 0 9H9" />
    </Strokes>
  ),
  netflix: (
    <>
      <path d="M6 3.5h3.6L18 20.5h-3.6Z" />
      <path d="M6 3.5h3.6v17H6Z" />
      <path d="M14.4 3.5H18v17h-3.6Z" />
    </>
  ),
  amazon: (
    <Strokes>
      <path d="M4 10.5c5 3.6 11 3.6 16 0M16.5 9.5l3.5 1-1 3.5" />
    </Strokes>
  ),
  microsoft: (
    <>
      <rect x="3.5" y="3.5" width="7.8" height="7.8" />
      <rect x="12.7" y="3.5" width="7.8" height="7.8" />
      <rect x="3.5" y="12.7" width="7.8" height="7.8" />
      <rect x="12.7" y="12.7" width="7.8" height="7.8" />
    </>
  ),
  apple: (
    <>
      <path d="M12 8c-1.4-1-2.4-1.3-3.6-1.3C5.6 6.7 4 9 4 12c0 4 2.6 8.5 5 8.5 1.2 0 1.8-.7 3-.7s1.8.7 3 .7c2.4 0 5-4.5 5-8.5 0-3-1.6-5.3-4.4-5.3-1.2 0-2.2.3-3.6 1.3Z" />
      <path d="M12.5 6c0-1.8 1-3.2 3-3.5 0 1.8-1 3.2-3 3.5Z" />
    </>
  ),
  chrome: (
    <>
      <Strokes width={2.2}>
        <circle cx="12" cy="12" r="8.5" />
        <path d="M12 8.4V3.5M15.1 13.8l4.3 2.45M8.9 13.8l-4.3 2.45" />
      </Strokes>
      <circle cx="12" cy="12" r="3.6" />
    </>
  ),
  firefox: <path fillRule="evenodd" d={ring(12, 12, 8.5) + ring(14.5, 10, 6.2)} />,
  edge: (
    <Strokes width={2.6}>
      <path d="M5 12.5h14c0-4.2-3-7-7-7s-7 3-7 7 3 7 7 7c2.4 0 4.3-.8 5.6-2.2" />
    </Strokes>
  ),
  safari: (
    <>
      <Strokes width={2}>
        <circle cx="12" cy="12" r="8.5" />
      </Strokes>
      <path d="m15.8 8.2-2.4 5.2-5.2 2.4 2.4-5.2Z" />
    </>
  ),
  steam: (
    <>
      <Strokes width={2.2}>
        <circle cx="15.5" cy="8.5" r="3.6" />
        <path d="M13 11 9.3 14.7" />
      </Strokes>
      <circle cx="7.5" cy="16.5" r="2.6" />
    </>
  ),
  mongodb: (
    <>
      <path d="M12 2.5c4 3.7 5.4 8.3 2.2 13.8-.8 1.3-1.5 2.5-2.2 3.7-.7-1.2-1.4-2.4-2.2-3.7C6.6 10.8 8 6.2 12 2.5Z" />
      <Strokes width={1.8}>
        <path d="M12 17.5v4" />
      </Strokes>
    </>
  ),
  docker: (
    <>
      <rect x="4" y="10" width="3.6" height="3.2" rx=".4" />
      <rect x="8.2" y="10" width="3.6" height="3.2" rx=".4" />
      <rect x="12.4" y="10" width="3.6" height="3.2" rx=".4" />
      <rect x="8.2" y="6.2" width="3.6" height="3.2" rx=".4" />
      <rect x="12.4" y="6.2" width="3.6" height="3.2" rx=".4" />
      <path d="M2.5 14.5h17c.8-1.4 2-2 3-2-.3 4.5-4.3 8-9.5 8-5 0-9-2.5-10.5-6Z" />
    </>
  ),
  python: (
    <>
      <Strokes width={2}>
        <rect x="3.5" y="3.5" width="10" height="10" rx="3" />
        <rect x="10.5" y="10.5" width="10" height="10" rx="3" />
      </Strokes>
      <circle cx="7" cy="7" r="1.2" />
      <circle cx="17" cy="17" r="1.2" />
    </>
  ),
  sublime: (
    <>
      <path d="M5 7 19 4v3L5 10Z" />
      <path d="M5 12.5 19 9.5v3L5 15.5Z" />
      <path d="M5 18 19 15v3L5 21Z" />
    </>
  ),
  obsidian: (
    <Strokes width={2}>
      <path d="M12 2.5 18.5 8 16 21.5H8L5.5 8Z" />
      <path d="M10 12 5.5 8M10 12l6 9.5M10 12l2-9.5" />
    </Strokes>
  ),
  notepad: (
    <Strokes width={2}>
      <path d="M6.5 3.5h8L18 7v13.5H6.5Z" />
      <path d="M9 11h6M9 14.5h6M9 18h4" />
    </Strokes>
  ),
  calc: (
    <>
      <Strokes width={2}>
        <rect x="5" y="3" width="14" height="18" rx="2.5" />
      </Strokes>
      <rect x="7.8" y="5.8" width="8.4" height="3.4" rx=".8" />
      <circle cx="9" cy="13" r="1.2" />
      <circle cx="12" cy="13" r="1.2" />
      <circle cx="15" cy="13" r="1.2" />
      <circle cx="9" cy="17" r="1.2" />
      <circle cx="12" cy="17" r="1.2" />
      <circle cx="15" cy="17" r="1.2" />
    </>
  ),
  explorer: <path d="M3 7a2 2 0 0 1 2-2h4.2l2 2.2H19a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" />,
  terminal: (
    <Strokes width={2.6}>
      <path d="m5 7 5 5-5 5M12.5 18h6.5" />
    </Strokes>
  ),
  moysklad: (
    <Strokes width={2}>
      <path d="M12 3 20 7.5v9L12 21l-8-4.5v-9Z" />
      <path d="m4 7.5 8 4.5 8-4.5M12 12v9" />
    </Strokes>
  ),

  // ---- web services without a brand tile of their own ----
  messenger: (
    <Strokes width={2}>
      <path d="M12 3.5c-4.9 0-8.5 3.4-8.5 8 0 2.5 1.1 4.6 2.9 6.1v3l2.8-1.5c.9.3 1.8.4 2.8.4 4.9 0 8.5-3.4 8.5-8s-3.6-8-8.5-8Z" />
      <path d="m7.5 14 3.3-3.5 2.4 2 3.3-3.5" />
    </Strokes>
  ),
  twitch: (
    <Strokes width={2}>
      <path d="M5 3.5h15V14l-4.5 4.5H12l-3 3v-3H5Z" />
      <path d="M11 8v4M15.5 8v4" />
    </Strokes>
  ),
  vimeo: (
    <Strokes width={2.8}>
      <path d="m5 6.5 6 12 8-13" />
    </Strokes>
  ),
  soundcloud: (
    <>
      <path d="M11 9.2a4.8 4.8 0 0 1 8.9 2.3 3 3 0 0 1-.4 6H11Z" />
      <Strokes width={1.8}>
        <path d="M3.5 15.5v2M6 13v4.5M8.5 11v6.5" />
      </Strokes>
    </>
  ),
  appleMusic: (
    <>
      <Strokes width={2.2}>
        <path d="M9 17.5V6l10-2v11.5" />
      </Strokes>
      <circle cx="6.8" cy="17.5" r="2.4" />
      <circle cx="16.8" cy="15.5" r="2.4" />
    </>
  ),
  gmail: (
    <Strokes width={2}>
      <rect x="3" y="5.5" width="18" height="13" rx="2" />
      <path d="M3.8 7 12 13l8.2-6" />
    </Strokes>
  ),
  googleDocs: (
    <path
      fillRule="evenodd"
      d="M6 2.5h8.5L19 7v14.5H6ZM9 11h7v1.6H9Zm0 3.5h7v1.6H9Zm0 3.5h4.5v1.6H9Z"
    />
  ),
  googleDrive: (
    <Strokes width={2.2}>
      <path d="M12 4 21 19.5H3Z" />
      <path d="M7.6 12h8.8" />
    </Strokes>
  ),
  googleCalendar: (
    <>
      <Strokes width={2}>
        <rect x="3.5" y="5" width="17" height="15.5" rx="2.5" />
        <path d="M3.5 10h17M8 3v4M16 3v4" />
      </Strokes>
      <rect x="7.5" y="13" width="3" height="3" rx=".5" />
    </>
  ),
  linear: (
    <Strokes width={1.8}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M7 13.5 10.5 17M7.5 9.5l7 7M10 7l7 7" />
    </Strokes>
  ),
  gitlab: <path d="M12 20.5 3 13.2 5.5 4l2.7 7.2h7.6L18.5 4l2.5 9.2Z" />,
  stackOverflow: (
    <Strokes width={1.8}>
      <path d="M5 14.5v6h13v-6" />
      <path d="M8 17.5h7M8.3 14l6.9 1.2M9.3 10.5l6.5 2.6M11.2 7.3l5.6 4M14.2 4.5l4 5.4" />
    </Strokes>
  ),
  chatgpt: (
    <Strokes width={2}>
      <path d="M12 3 19.8 7.5v9L12 21l-7.8-4.5v-9Z" />
      <circle cx="12" cy="12" r="3" />
    </Strokes>
  ),
  perplexity: (
    <Strokes width={2}>
      <path d="M12 3v18M5 6.5l7 5.5 7-5.5M5 17.5l7-5.5 7 5.5M5 6.5v11M19 6.5v11" />
    </Strokes>
  ),
  gemini: (
    <path d="M12 2.5c.9 4.9 4.6 8.6 9.5 9.5-4.9.9-8.6 4.6-9.5 9.5-.9-4.9-4.6-8.6-9.5-9.5 4.9-.9 8.6-4.6 9.5-9.5Z" />
  ),
  cnn: (
    <>
      <circle cx="12" cy="12" r="2.2" />
      <Strokes width={2}>
        <path d="M8 8a5.7 5.7 0 0 0 0 8M16 8a5.7 5.7 0 0 1 0 8M5.2 5.2a9.6 9.6 0 0 0 0 13.6M18.8 5.2a9.6 9.6 0 0 1 0 13.6" />
      </Strokes>
    </>
  ),
  ebay: <path fillRule="evenodd" d={'M3.5 4.5v6.3l9.2 9.2 7.3-7.3-9.2-9.2H4.5a1 1 0 0 0-1 1Z' + ring(8, 8.1, 1.6)} />,
  aliexpress: (
    <Strokes width={2}>
      <path d="M5 8h14l-1 12.5H6Z" />
      <path d="M9 8V6.5a3 3 0 0 1 6 0V8" />
    </Strokes>
  ),
  globe: (
    <Strokes width={1.8}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M3.5 12h17M12 3.5c2.4 2.3 3.6 5.1 3.6 8.5s-1.2 6.2-3.6 8.5c-2.4-2.3-3.6-5.1-3.6-8.5s1.2-6.2 3.6-8.5Z" />
    </Strokes>
  ),
} satisfies Record<string, Glyph>;

export type GlyphName = keyof typeof GLYPHS;

/**
 * The generic mark for a site the catalogue does not know. A drawing of its own, so it
 * works alone (`<GlobeGlyph size={14} />`) and as a `BrandIcon` glyph.
 */
export function GlobeGlyph({ size = '100%', className }: { size?: number | string; className?: string }) {
  return (
    <svg viewBox="0 0 24 24" width={size} height={size} className={className} aria-hidden="true" focusable="false">
      {GLYPHS.globe}
    </svg>
  );
}
