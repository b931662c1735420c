// "Block a site": type a domain and put it on the blocklist for good.

import { useEffect, useId, useRef, useState } from 'react';
import { CircleAlert, Earth } from 'lucide-react';

import { Modal } from '../../components/Modal';
import { platformTexts } from '../../lib/platformTexts';
import { checkDomainInput, EXAMPLE_DOMAIN } from '../../lib/domains';

import './SiteDialogs.css';

export interface AddSiteDialogProps {
  open: boolean;
  onClose(): void;
  /** The stored blocklist as the page last read it: only used to refuse a repeat. */
  blockedDomains: readonly string[];
  /** Stores the domain. Resolves with the error to show inline, or null when done. */
  onSubmit(domain: string): Promise<string | null>;
}

export function AddSiteDialog({ open, onClose, blockedDomains, onSubmit }: AddSiteDialogProps) {
  const [value, setValue] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const inputId = useId();
  const errorId = useId();
  // Bumped on close, so an answer that comes back after it touches nothing.
  const attempt = useRef(0);

  useEffect(() => {
    if (open) return;
    attempt.current += 1;
    setValue('');
    setError(null);
    setBusy(false);
  }, [open]);

  const submit = async () => {
    if (busy) return;
    const checked = checkDomainInput(value, blockedDomains);
    if (checked.domain === null) {
      setError(checked.error);
      return;
    }
    const mine = ++attempt.current;
    setBusy(true);
    setError(null);
    const failure = await onSubmit(checked.domain);
    if (mine !== attempt.current) return;
    if (failure !== null) setError(failure);
    setBusy(false);
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={460}
      testid="add-site-dialog"
      icon={Earth}
      title="Block a site"
      subtitle={
        <>
          Enter a domain. We'll write it to {platformTexts.hostsFile} so the OS redirects it to <code className="site-dialogs__code">255.255.255.255</code>.
        </>
      }
      primary={{
        label: 'Block site',
        busyLabel: 'Blocking…',
        busy,
        disabled: value.trim() === '',
        onClick: () => void submit(),
      }}
    >
      <section className="site-dialogs__section">
        <label className="modal-label" htmlFor={inputId}>
          Domain
        </label>
        <input
          id={inputId}
          className="input-base site-dialogs__input"
          type="text"
          data-autofocus
          autoComplete="off"
          spellCheck={false}
          placeholder={EXAMPLE_DOMAIN}
          value={value}
          aria-invalid={error !== null || undefined}
          aria-describedby={error !== null ? errorId : undefined}
          onChange={(e) => {
            setValue(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            void submit();
          }}
        />
        {error !== null && (
          <div id={errorId} className="form-error" role="alert">
            <CircleAlert size={14} aria-hidden="true" />
            <span>{error}</span>
          </div>
        )}
      </section>
      <p className="note-plain site-dialogs__note">{platformTexts.addSiteNote}</p>
    </Modal>
  );
}
