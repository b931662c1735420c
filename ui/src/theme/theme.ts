// The page's theme: the settings table holds the choice, local storage mirrors it for the
// boot page (which runs before the backend can be reached), and the native frame follows.

import { getSetting, setSetting, setWindowTheme } from '../api';

export type Theme = 'dark' | 'light' | 'system';

export const THEME_STORAGE_KEY = 'quorvel.theme';
export const THEME_READY_EVENT = 'quorvel:theme-ready';
/** Sent once the shell's first render, with the first page's content, is committed. */
export const FIRST_CONTENT_EVENT = 'quorvel:first-content';
/** Sent once the splash has faded and left the page. */
export const SPLASH_GONE_EVENT = 'quorvel:splash-gone';

const THEME_SETTING = 'theme';
const SPLASH_ID = 'boot-splash';
const DARK_QUERY = '(prefers-color-scheme: dark)';

let currentTheme: Theme = 'dark';
let systemWatchInstalled = false;

function isTheme(value: unknown): value is Theme {
  return value === 'dark' || value === 'light' || value === 'system';
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function getCurrentTheme(): Theme {
  return currentTheme;
}

/** Applies a theme to the page and the window frame without storing it in the settings. */
export function applyTheme(theme: Theme): void {
  const scheme = theme === 'system' ? (systemPrefersDark() ? 'dark' : 'light') : theme;
  const root = document.documentElement;
  root.classList.remove('light', 'dark');
  root.classList.add(scheme);

  // null lets the frame follow the system by itself. The page is themed either way, so a
  // frame that cannot be themed is not worth waiting for or reporting.
  setWindowTheme(theme === 'system' ? null : theme).catch(() => {});

  // The choice, not the resolved scheme: the boot page resolves "system" itself.
  try {
    localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // Storage unavailable: the next boot splash is dark, nothing worse.
  }
}

function installSystemWatch(): void {
  if (systemWatchInstalled || typeof window.matchMedia !== 'function') return;
  systemWatchInstalled = true;
  window.matchMedia(DARK_QUERY).addEventListener('change', () => {
    if (currentTheme === 'system') applyTheme('system');
  });
}

/**
 * Applies the stored theme at start and announces it. When the setting cannot be read,
 * resolves undefined and leaves the boot page's classes alone; the splash then ends by
 * its fallback timer.
 */
export async function initTheme(): Promise<Theme | undefined> {
  let stored: string | null;
  try {
    stored = await getSetting(THEME_SETTING);
  } catch (error) {
    console.warn('[theme] could not read the theme setting:', error);
    return undefined;
  }
  const theme = isTheme(stored) ? stored : 'dark';
  currentTheme = theme;
  applyTheme(theme);
  installSystemWatch();
  window.dispatchEvent(new Event(THEME_READY_EVENT));
  return theme;
}

/** Applies a theme stored by someone else, without storing it again. */
export function adoptTheme(theme: Theme): void {
  if (theme === currentTheme) return;
  currentTheme = theme;
  applyTheme(theme);
  installSystemWatch();
}

/** Stores and applies a new theme; if storing fails the caller gets the error and nothing changes. */
export async function setTheme(theme: Theme): Promise<void> {
  const previous = currentTheme;
  // Taken at once so a system change while the write is pending already sees the new choice.
  currentTheme = theme;
  try {
    await setSetting(THEME_SETTING, theme);
  } catch (error) {
    if (currentTheme === theme) currentTheme = previous;
    throw error;
  }
  applyTheme(theme);
}

/** How long the splash fades; the page under it is already painted, so this costs no sight of it. */
export const SPLASH_FADE_MS = 120;

/** Whether the boot splash still covers the page. */
export function splashShown(): boolean {
  return document.getElementById(SPLASH_ID) !== null;
}

/** Fades the splash out and removes it; safe to call more than once. */
export function hideSplash(removeDelayMs = SPLASH_FADE_MS): void {
  const splash = document.getElementById(SPLASH_ID);
  if (!splash || splash.classList.contains('is-hiding')) return;
  splash.classList.add('is-hiding');
  window.setTimeout(() => {
    splash.remove();
    window.dispatchEvent(new Event(SPLASH_GONE_EVENT));
  }, removeDelayMs);
}

function afterFrame(callback: () => void): void {
  if (typeof window.requestAnimationFrame !== 'function') {
    window.setTimeout(callback, 0);
    return;
  }
  window.requestAnimationFrame(() => callback());
}

/** The page's colour change between themes (the body's background transition). */
const THEME_CHANGE_MS = 200;

function storedThemeKnown(): boolean {
  try {
    return isTheme(localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return false;
  }
}

/** The scheme on the root: the boot page's guess until a theme is applied. */
function rootScheme(): 'light' | 'dark' {
  return document.documentElement.classList.contains('light') ? 'light' : 'dark';
}

/**
 * Ends the splash one frame after the app's first content is committed (FIRST_CONTENT_EVENT),
 * or after `fallbackMs` if it never is. The boot page has already put the stored theme on the
 * root, so the backend's setting is not waited for; only on a start with no stored theme (the
 * boot page's guess may be wrong) the splash also waits for it (THEME_READY_EVENT), and for
 * the colour change when it was wrong. Called once as the main bundle starts.
 */
export function scheduleSplashHide(fallbackMs = 2000): void {
  let contentShown = false;
  const storedKnown = storedThemeKnown();
  let themeKnown = storedKnown;
  const guessed = rootScheme();
  const settle = () => {
    window.removeEventListener(FIRST_CONTENT_EVENT, onContent);
    window.removeEventListener(THEME_READY_EVENT, onTheme);
    window.clearTimeout(fallback);
    // The frame that paints the content is the one the fade starts in. A guess the backend's
    // theme has just replaced is first let finish its colour change.
    const changed = !storedKnown && rootScheme() !== guessed;
    afterFrame(() => (changed ? window.setTimeout(() => hideSplash(), THEME_CHANGE_MS) : hideSplash()));
  };
  const onContent = () => {
    contentShown = true;
    if (themeKnown) settle();
  };
  const onTheme = () => {
    themeKnown = true;
    if (contentShown) settle();
  };
  // Whichever ends it first disarms the rest.
  const fallback = window.setTimeout(settle, fallbackMs);
  window.addEventListener(FIRST_CONTENT_EVENT, onContent);
  window.addEventListener(THEME_READY_EVENT, onTheme);
}
