// A clock for what moves with the minute, such as the week's now line: renewed at each
// minute's start while the page is shown and the window in front, caught up at once when
// they are back, so only what uses it renders, once a minute.

import { useEffect, useState } from 'react';

import { usePageActive } from '../../hooks/useRefresh';
import { useWindowAttended } from '../../hooks/windowAttention';

const minuteOf = (at: Date) => Math.floor(at.getTime() / 60000);

export function useMinute(): Date {
  const shown = usePageActive();
  const attended = useWindowAttended();
  const [now, setNow] = useState(() => new Date());

  useEffect(() => {
    if (!shown || !attended) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const renew = () => {
      const at = new Date();
      setNow((held) => (minuteOf(held) === minuteOf(at) ? held : at));
      timer = setTimeout(renew, (60 - at.getSeconds()) * 1000 - at.getMilliseconds());
    };
    renew();
    return () => clearTimeout(timer);
  }, [shown, attended]);

  return now;
}
