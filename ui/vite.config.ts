import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The families the splash and Today's first content are set in. Asked for by the boot page
// itself, they arrive beside the main bundle instead of after its first render, so the text
// is not set in a fallback face when the splash lifts.
const BOOT_FONTS = /^assets\/(?:inter|fraunces)-latin-[\w-]+\.woff2$/;

function preloadBootFonts(): Plugin {
  return {
    name: 'quorvel-preload-boot-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, ctx) =>
        Object.keys(ctx.bundle ?? {})
          .filter((file) => BOOT_FONTS.test(file))
          .sort()
          .map((file) => ({
            tag: 'link',
            // Fonts are fetched in CORS mode; a preload without it would not be reused.
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', href: `./${file}`, crossorigin: '' },
            injectTo: 'head' as const,
          })),
    },
  };
}

// The platform the backend is built for picks the interface's platform texts; plain builds
// and tests are for Linux.
const platform = process.env.QUORVEL_PLATFORM?.toLowerCase() || 'linux';
if (platform !== 'linux' && platform !== 'windows') throw new Error(`unknown QUORVEL_PLATFORM: ${platform}`);

export default defineConfig({
  // The shell serves the page from its own scheme, so every asset address stays relative.
  base: './',
  plugins: [react(), preloadBootFonts()],
  define: { __QUORVEL_PLATFORM__: JSON.stringify(platform) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Each lazy chunk brings its own style sheet, which the loader fetches before the chunk
    // runs; the boot page's sheet holds only the shell's, Today's and the shared rules.
    cssCodeSplit: true,
    rollupOptions: {
      output: {
        // No manual chunks: what Today and the shell use goes in the main bundle (one request
        // at boot), and what only later pages share is split by the bundler itself.
        // Fonts by family, not by package file.
        assetFileNames: (asset) => {
          const name = asset.names[0] ?? '';
          const font = /^(.+-latin)-wght-normal\.woff2$/.exec(name);
          if (font) return `assets/${font[1]}-[hash][extname]`;
          return 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
