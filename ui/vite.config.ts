import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The platform the backend is built for picks the interface's platform texts; plain builds
// and tests are for Linux.
const platform = process.env.QUORVEL_PLATFORM?.toLowerCase() || 'linux';
if (platform !== 'linux' && platform !== 'windows') throw new Error(`unknown QUORVEL_PLATFORM: ${platform}`);

export default defineConfig({
  // The shell serves the page from its own scheme, so every asset address stays relative.
  base: './',
  plugins: [react()],
  define: { __QUORVEL_PLATFORM__: JSON.stringify(platform) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One style sheet for the whole interface, loaded by the boot page.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // Each shared module of the pages its own file, whichever pages share it.
        manualChunks: (id) => {
          const shared =
            /\/src\/(?:components\/(\w+)|hooks\/(useFavicon|useUsageTick)|lib\/(exePath|fuzzySearch|services))\.tsx?$/.exec(
              id,
            );
          return shared ? (shared[1] ?? shared[2] ?? shared[3]) : undefined;
        },
        // One style sheet under the entry's name; fonts by family, not by package file.
        assetFileNames: (asset) => {
          const name = asset.names[0] ?? '';
          if (name === 'style.css') return 'assets/index-[hash][extname]';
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
