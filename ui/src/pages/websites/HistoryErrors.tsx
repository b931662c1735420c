// The amber box naming the browsers whose history could not be read, and why.

import { TriangleAlert } from 'lucide-react';

import type { HistoryReadError } from '../../api';
import { plural } from '../../lib/format';

import './HistoryErrors.css';

export function HistoryErrors({ errors }: { errors: readonly HistoryReadError[] }) {
  return (
    <div className="history-errors" role="status">
      <TriangleAlert className="history-errors__icon" size={16} aria-hidden="true" />
      <div className="history-errors__text">
        <p className="history-errors__title">Couldn't read {plural(errors.length, 'browser')}</p>
        <ul className="history-errors__lines">
          {errors.map((e, i) => (
            // The same browser can fail twice (two profiles), so the position keys the line.
            <li key={i} className="history-errors__line">
              <strong>{e.browser}</strong>: {e.reason}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
