// "Your biggest time sinks": sites and apps of the last week in one list, by time.

import { motion } from 'motion/react';
import { useId, useState } from 'react';

import type { AppIconResult, FaviconResult } from '../../../api';
import { formatShortDuration, SINKS_COLLAPSED, SINKS_EXPANDED, type TimeSink } from './rows';
import { TimeSinkIcon } from './TimeSinkIcon';

import './TimeSinkList.css';

export interface TimeSinkListProps {
  sinks: readonly TimeSink[];
  favicons: ReadonlyMap<string, FaviconResult>;
  appIcons: ReadonlyMap<string, AppIconResult>;
}

export function TimeSinkList({ sinks, favicons, appIcons }: TimeSinkListProps) {
  const [expanded, setExpanded] = useState(false);
  const titleId = useId();
  const shown = sinks.slice(0, expanded ? SINKS_EXPANDED : SINKS_COLLAPSED);
  const top = Math.max(1, sinks[0]?.seconds ?? 0);

  return (
    <section className="card time-sink-list" aria-labelledby={titleId}>
      <div className="time-sink-list__head">
        <h3 id={titleId} className="time-sink-list__title">
          Your biggest time sinks
        </h3>
        <span className="time-sink-list__range">Last 7 days</span>
      </div>
      <ul className="time-sink-list__rows">
        {shown.map((sink, i) => (
          <motion.li
            key={sink.key}
            className="time-sink-list__row"
            initial={{ opacity: 0, y: 8 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.3, delay: i * 0.05, ease: 'easeOut' }}
          >
            <TimeSinkIcon sink={sink} favicons={favicons} appIcons={appIcons} />
            <div className="time-sink-list__body">
              <div className="time-sink-list__line">
                <span className="time-sink-list__label" title={sink.label}>
                  {sink.label}
                </span>
                <span className="chip time-sink-list__kind">{sink.kind}</span>
                <span className="time-sink-list__duration nums-tabular">
                  {formatShortDuration(sink.seconds * 1000)}
                </span>
              </div>
              <span className="time-sink-list__meta">{sink.meta}</span>
              <div className="bar time-sink-list__bar" aria-hidden="true">
                <span style={{ width: `${(sink.seconds / top) * 100}%` }} />
              </div>
            </div>
          </motion.li>
        ))}
      </ul>
      {sinks.length > SINKS_COLLAPSED && (
        <button
          type="button"
          className="time-sink-list__more"
          aria-expanded={expanded}
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? 'Show less' : `View all ${sinks.length}`}
        </button>
      )}
    </section>
  );
}
