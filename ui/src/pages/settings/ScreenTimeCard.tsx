// What counts as screen time: only time at the computer (the default), and after how many minutes
// without input the user counts as away. Says what on this desktop tells that the user is away,
// or that nothing can, so away time is counted.

import { useEffect, useState } from 'react';
import { Hourglass } from 'lucide-react';

import { SettingRow, SettingsCard } from './SettingsCard';
import { SettingSwitch } from './SettingSwitch';
import { AWAY_AFTER_MAX, AWAY_AFTER_MIN, usePresenceSetting } from './usePresenceSetting';

import './ScreenTimeCard.css';

const ONLY_PRESENT_TITLE = "Count time only while I'm at the computer";
const AWAY_AFTER_TITLE = 'Away after minutes without input';

const SOURCE_NAMES: Record<string, string> = {
  ext_idle_notify: "the compositor's idle notification",
  kde_idle: "the compositor's idle timer",
  mutter_idle: "GNOME's idle monitor",
  x11_screensaver: "the X server's idle time",
  logind: 'the login manager (lock, sleep, switching users)',
  screensaver: "the session's screen lock",
};

/** The sources in words: 'a, b and c'. */
export function presenceSourceText(sources: string): string {
  const names = sources
    .split('+')
    .filter((s) => s.length > 0)
    .map((s) => SOURCE_NAMES[s] ?? s);
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

function SourceNote({ sources, on }: { sources: string | null | undefined; on: boolean }) {
  if (sources === undefined || !on) return null;
  if (sources === null) {
    return (
      <p className="screen-time-card__note" data-testid="presence-source">
        This desktop offers no way to tell that you are away, so time away is counted.
      </p>
    );
  }
  return (
    <p className="screen-time-card__note" data-testid="presence-source">
      Quorvel tells that you are away through {presenceSourceText(sources)}.
    </p>
  );
}

function AwayAfterInput({ minutes, onChoose }: { minutes: number; onChoose: (m: number) => void }) {
  // The field may hold an unfinished number while typing; a valid one is saved.
  const [text, setText] = useState(String(minutes));
  useEffect(() => setText(String(minutes)), [minutes]);
  const valid = (n: number) => Number.isInteger(n) && n >= AWAY_AFTER_MIN && n <= AWAY_AFTER_MAX;
  return (
    <span className="screen-time-card__amount">
      <input
        type="number"
        className="input-base screen-time-card__minutes nums-tabular"
        min={AWAY_AFTER_MIN}
        max={AWAY_AFTER_MAX}
        step={1}
        aria-label="Minutes without input before you count as away"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const next = Number(e.target.value);
          if (e.target.value !== '' && valid(next)) onChoose(next);
        }}
        onBlur={() => setText(String(minutes))}
      />
      <span className="screen-time-card__unit">min</span>
    </span>
  );
}

export interface ScreenTimeCardProps {
  /** What tells presence here ('kde_idle+logind'); null when nothing can; undefined until known. */
  presenceSource: string | null | undefined;
}

export function ScreenTimeCard({ presenceSource }: ScreenTimeCardProps) {
  const presence = usePresenceSetting();
  const on = presence.countOnlyPresent;
  return (
    <SettingsCard icon={Hourglass} title="Screen time" hint="What counts as time at the computer">
      <SettingRow
        title={ONLY_PRESENT_TITLE}
        hint="Time with no keyboard or mouse input, a locked screen, a sleeping computer or another user's session is not counted, and no limit runs down meanwhile. A video or call that keeps the screen awake counts. The minutes before you count as away are kept."
      >
        <SettingSwitch label={ONLY_PRESENT_TITLE} checked={on} onChange={() => void presence.toggleCountOnlyPresent()} />
      </SettingRow>
      {on && (
        <SettingRow title={AWAY_AFTER_TITLE} hint={`From ${AWAY_AFTER_MIN} to ${AWAY_AFTER_MAX} minutes.`}>
          <AwayAfterInput minutes={presence.awayAfterMinutes} onChoose={(m) => void presence.chooseAwayAfter(m)} />
        </SettingRow>
      )}
      <SourceNote sources={presenceSource} on={on} />
    </SettingsCard>
  );
}
