// Blocking one listed site, for a while or for good.

import { useEffect, useId, useRef, useState } from 'react';
import { Clock, Globe, Infinity as InfinityIcon, Lock } from 'lucide-react';

import { Modal } from '../../components/Modal';
import { platformTexts } from '../../lib/platformTexts';
import { BLOCK_DURATION_OPTIONS, blockSummary, DEFAULT_BLOCK_OPTION, optionMinutes } from './rows';

import './SiteDialogs.css';

export interface BlockSiteDialogProps {
  /** The domain to block; the dialog is open while it is set. */
  domain: string | null;
  onClose(): void;
  /**
   * Blocks for the minutes given (0 = always), locked when asked (timed blocks only), and
   * reports the outcome; never rejects.
   */
  onSave(domain: string, minutes: number, locked: boolean): Promise<void>;
}

const LOCK_LINE_STYLE = { display: 'flex', alignItems: 'center', gap: 8, fontSize: 13, cursor: 'pointer' } as const;

/** The longest timed block that can be locked: a week. */
const LOCKABLE_MAX_MINUTES = 10080;

export const LOCKED_BLOCK_WORDS =
  "Until the time is up it can't be unblocked or removed, even after a restart. An administrator of this computer can still undo it.";

export function BlockSiteDialog({ domain, onClose, onSave }: BlockSiteDialogProps) {
  const [selected, setSelected] = useState(DEFAULT_BLOCK_OPTION);
  const [locked, setLocked] = useState(false);
  const [busy, setBusy] = useState(false);
  const lockId = useId();
  // Kept while the dialog fades out, so its title does not empty first.
  const [shown, setShown] = useState(domain ?? '');
  const headingId = useId();
  // One number per opening: a save that ends after the dialog was closed (and maybe
  // opened again for another site) must not close that one.
  const opening = useRef(0);

  useEffect(() => {
    opening.current += 1;
    if (domain === null) return;
    setShown(domain);
    setSelected(DEFAULT_BLOCK_OPTION);
    setLocked(false);
    setBusy(false);
  }, [domain]);

  const option = BLOCK_DURATION_OPTIONS[selected] ?? BLOCK_DURATION_OPTIONS[DEFAULT_BLOCK_OPTION];
  // Only a block that ends can be locked until its end.
  const lockable = option !== undefined && option.kind !== 'permanent';

  const save = async () => {
    if (busy || domain === null || !option) return;
    const mine = opening.current;
    setBusy(true);
    try {
      // Counted from the moment Save is pressed.
      const minutes = optionMinutes(option, Date.now());
      await onSave(domain, minutes, lockable && locked && minutes >= 1 && minutes <= LOCKABLE_MAX_MINUTES);
    } finally {
      if (mine === opening.current) {
        setBusy(false);
        onClose();
      }
    }
  };

  return (
    <Modal
      open={domain !== null}
      onClose={onClose}
      width={520}
      testid="block-site-dialog"
      icon={Globe}
      title={`Block ${shown}`}
      subtitle={platformTexts.blockSiteSubtitle}
      primary={{ label: 'Block site', busyLabel: 'Blocking…', busy, onClick: () => void save() }}
    >
      <section className="site-dialogs__section">
        <h3 id={headingId} className="modal-label site-dialogs__heading">
          <Clock size={14} aria-hidden="true" />
          How long
        </h3>
        <div className="site-dialogs__chips" role="group" aria-labelledby={headingId}>
          {BLOCK_DURATION_OPTIONS.map((o, i) => (
            <button
              key={o.label}
              type="button"
              className="chip-select"
              aria-pressed={i === selected}
              onClick={() => setSelected(i)}
            >
              {o.kind === 'permanent' && <InfinityIcon size={14} aria-hidden="true" />}
              {o.label}
            </button>
          ))}
        </div>
        {option && (
          <p className="site-dialogs__summary" aria-live="polite">
            {blockSummary(option, shown)}
          </p>
        )}
        {lockable && (
          <label className="site-dialogs__lock" style={LOCK_LINE_STYLE}>
            <input
              type="checkbox"
              className="checkbox-base"
              checked={locked}
              aria-describedby={lockId}
              onChange={(e) => setLocked(e.target.checked)}
            />
            <Lock size={13} aria-hidden="true" />
            Locked until the end
          </label>
        )}
        {lockable && (
          <p id={lockId} className="site-dialogs__summary">
            {LOCKED_BLOCK_WORDS}
          </p>
        )}
      </section>
      <p className="note-plain site-dialogs__note">{platformTexts.blockSiteNote}</p>
    </Modal>
  );
}
