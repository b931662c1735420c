// The page's switches and choices: read on mount and again on news of the settings, changed
// optimistically and put back when the backend refuses.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  apiErrorToMessage,
  getAddressBarReading,
  getAutostartEnabled,
  getSetting,
  setAddressBarReading,
  setAutostartEnabled,
  setSetting,
} from '../../api';
import { useRefresh } from '../../hooks/useRefresh';
import {
  DEFAULT_FOCUS_MINUTES,
  getDefaultFocusMinutes,
  isFocusLength,
  setDefaultFocusMinutes,
} from '../../stores/focusPresets';
import { platformTexts } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';
import { adoptTheme, setTheme, type Theme } from '../../theme/theme';
import { isTheme } from './values';

/** State with a ref that always holds the value last shown, for rollbacks after an await. */
function useShown<T>(initial: T) {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const show = useCallback((next: T) => {
    ref.current = next;
    setValue(next);
  }, []);
  return [value, show, ref] as const;
}

export interface Preferences {
  theme: Theme;
  startWithWindows: boolean;
  addressBarReading: boolean;
  focusMinutes: number;
  /** A settings write is under way. */
  saving: boolean;
  chooseTheme(theme: Theme): Promise<void>;
  toggleAddressBarReading(): Promise<void>;
  toggleStartWithWindows(): Promise<void>;
  chooseFocusMinutes(minutes: number): void;
}

export function usePreferences(): Preferences {
  const [theme, showTheme, themeRef] = useShown<Theme>('dark');
  const [startWithWindows, showStart, startRef] = useShown(true);
  const [addressBarReading, showAddressBar, addressBarRef] = useShown(true);
  const [focusMinutes, setFocusMinutes] = useState(DEFAULT_FOCUS_MINUTES);
  // A count, so one write finishing does not hide "Saving…" while another still runs.
  const [writes, setWrites] = useState(0);

  // Bumped by each choice made here: a read begun before one may predate it, and the news
  // of the choice reads again.
  const choices = useRef(0);
  const mounted = useRef(true);
  const themeRead = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // On mount and on news of the settings; a read after the first only moves what changed.
  const read = useCallback(() => {
    const began = choices.current;
    const current = () => mounted.current && choices.current === began;
    // The system's own answer is the truth about starting at log-on; the stored text only
    // stands in until (or unless) it comes, whichever of the two answers first.
    let systemStartKnown = false;
    // Each read stands alone: a failure leaves its value as it is and stops nothing else.
    const stored = Promise.all([getSetting('theme'), getSetting('start_with_windows')]).then(
      ([storedTheme, storedStart]) => {
        if (!current()) return;
        if (isTheme(storedTheme)) {
          // Chosen elsewhere after the page started: the page takes it on as well.
          if (themeRead.current && storedTheme !== themeRef.current) adoptTheme(storedTheme);
          showTheme(storedTheme);
        }
        themeRead.current = true;
        if (storedStart !== null && storedStart !== undefined && !systemStartKnown) {
          showStart(storedStart === 'true');
        }
        setFocusMinutes(getDefaultFocusMinutes());
      },
      () => {},
    );
    const system = getAutostartEnabled().then(
      (on) => {
        if (!current() || typeof on !== 'boolean') return;
        systemStartKnown = true;
        showStart(on);
      },
      () => {},
    );
    const addressBar = getAddressBarReading().then(
      (on) => {
        if (current() && typeof on === 'boolean') showAddressBar(on);
      },
      () => {},
    );
    return Promise.all([stored, system, addressBar]);
  }, [showTheme, showStart, showAddressBar, themeRef]);

  useRefresh(read, { reads: ['get_setting', 'get_autostart_enabled', 'get_address_bar_reading'] });

  const saveSetting = useCallback(async (key: string, value: string) => {
    setWrites((n) => n + 1);
    try {
      await setSetting(key, value);
    } finally {
      setWrites((n) => n - 1);
    }
  }, []);

  const chooseTheme = async (next: Theme) => {
    choices.current += 1;
    const previous = themeRef.current;
    showTheme(next);
    try {
      await saveSetting('theme', next);
      await setTheme(next);
    } catch (error) {
      // Only undo our own choice: a newer click meanwhile stays.
      if (themeRef.current === next) showTheme(previous);
      toast.error('Could not change the theme', apiErrorToMessage(error));
    }
  };

  const toggleAddressBarReading = async () => {
    choices.current += 1;
    const previous = addressBarRef.current;
    const next = !previous;
    showAddressBar(next);
    try {
      await setAddressBarReading(next);
    } catch (error) {
      if (addressBarRef.current === next) showAddressBar(previous);
      toast.error('Could not change address-bar reading', apiErrorToMessage(error));
      // The backend switches reading before it stores the choice, so a failed store may
      // still have switched it: show what it really does now.
      getAddressBarReading()
        .then((actual) => {
          if (actual !== null && addressBarRef.current === previous) showAddressBar(actual);
        })
        .catch(() => {});
      return;
    }
    if (next) toast.success('Address-bar reading on', 'Quorvel reads the address bar again.');
    else toast.success('Address-bar reading off', platformTexts.addressBarOffToast);
  };

  const toggleStartWithWindows = async () => {
    choices.current += 1;
    const previous = startRef.current;
    const next = !previous;
    showStart(next);
    try {
      await setAutostartEnabled(next);
    } catch (error) {
      if (startRef.current === next) showStart(previous);
      toast.error('Could not update system start', apiErrorToMessage(error));
      return;
    }
    // The system already holds the truth; the stored copy is a convenience, so its failure stays quiet.
    await saveSetting('start_with_windows', next ? 'true' : 'false').catch(() => {});
  };

  const chooseFocusMinutes = (minutes: number) => {
    if (!isFocusLength(minutes)) return;
    setFocusMinutes(minutes);
    setDefaultFocusMinutes(minutes);
  };

  return {
    theme,
    startWithWindows,
    addressBarReading,
    focusMinutes,
    saving: writes > 0,
    chooseTheme,
    toggleAddressBarReading,
    toggleStartWithWindows,
    chooseFocusMinutes,
  };
}
