// Offers the browser extension that does the site blocking, notices when it starts reporting,
// and says what its link still lacks (host access in Firefox, or the native host's key).

import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowRight, Check, ExternalLink, Puzzle, ShieldCheck } from 'lucide-react';

import { isExtensionHeartbeatFresh, openExtensionInstallUrl, readExtensionSetup, type ExtensionLink } from '../../api';
import { ExtensionGuide, ExtensionLinkNotes } from '../../components/ExtensionGuide';
import { PLATFORM } from '../../lib/platformTexts';
import { useOnboarding } from '../../stores/onboarding';
import { usePage } from '../../stores/page';
import { toast } from '../../stores/toasts';

import './steps.css';
import './ExtensionStep.css';

const HEARTBEAT_MAX_AGE_MS = 60000;
const CHECK_EVERY_MS = 2000;
// Long enough for "Checking…" to be read even when the answer is instant.
const RECHECK_HOLD_MS = 400;

interface Heartbeat {
  lastHeartbeatAt: number;
  /** When the answer came in. */
  answeredAt: number;
}

function isInstalled(heartbeat: Heartbeat | null): boolean {
  if (!heartbeat || heartbeat.lastHeartbeatAt <= 0) return false;
  return heartbeat.answeredAt - heartbeat.lastHeartbeatAt <= HEARTBEAT_MAX_AGE_MS;
}

export function ExtensionStep({ onBack }: { onBack: () => void }) {
  const [heartbeat, setHeartbeat] = useState<Heartbeat | null>(null);
  const [link, setLink] = useState<ExtensionLink | null>(null);
  const [checking, setChecking] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [guideOpen, setGuideOpen] = useState(false);
  const mounted = useRef(false);

  const check = useCallback(async () => {
    const readLink = readExtensionSetup().then(
      (setup) => {
        if (mounted.current) setLink(setup?.link ?? null);
      },
      () => {
        // What the last read found still holds.
      },
    );
    let lastHeartbeatAt: number;
    try {
      lastHeartbeatAt = (await isExtensionHeartbeatFresh(HEARTBEAT_MAX_AGE_MS)).lastHeartbeatAt ?? 0;
    } catch {
      // The step simply keeps offering the install.
      await readLink;
      return;
    }
    if (mounted.current) setHeartbeat({ lastHeartbeatAt, answeredAt: Date.now() });
    await readLink;
  }, []);

  useEffect(() => {
    mounted.current = true;
    void check();
    const timer = setInterval(() => void check(), CHECK_EVERY_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [check]);

  const recheck = async () => {
    setChecking(true);
    await check();
    await new Promise((resolve) => setTimeout(resolve, RECHECK_HOLD_MS));
    if (mounted.current) setChecking(false);
  };

  const install = async () => {
    if (checking) return;
    // On Linux the extension comes with the program, so the store has nothing to offer.
    if (PLATFORM === 'linux') {
      setGuideOpen(true);
      return;
    }
    setChecking(true);
    try {
      await openExtensionInstallUrl();
    } catch {
      toast.error(
        'Could not open the Chrome Web Store',
        'Open chromewebstore.google.com and search for “Quorvel Blocker”.',
        6000,
      );
    }
    if (mounted.current) setChecking(false);
  };

  const leave = async (how: 'finish' | 'skip') => {
    if (leaving) return;
    setLeaving(true);
    try {
      await useOnboarding.getState()[how]();
    } finally {
      usePage.getState().setPage('dashboard');
      if (mounted.current) setLeaving(false);
    }
  };

  const installed = isInstalled(heartbeat);

  return (
    <div className="onboarding-step extension-step">
      <h2 className="onboarding-step__title">Install extension</h2>
      <p className="onboarding-step__lead">
        Quorvel blocks sites by redirecting Chrome's address bar. The extension does that — and only that.
      </p>
      <p className="extension-step__privacy">
        <ShieldCheck size={14} aria-hidden="true" />
        100% local. We never see your browsing.
      </p>

      {installed ? (
        <div className="onboarding-step__actions">
          <span className="pill pill-ok">
            <Check size={12} aria-hidden="true" />
            Installed
          </span>
          <button
            type="button"
            className="btn btn-primary onboarding-step__cta"
            disabled={leaving}
            autoFocus
            onClick={() => void leave('finish')}
          >
            {leaving ? 'Opening…' : 'Open Quorvel'}
            <ArrowRight size={16} aria-hidden="true" />
          </button>
        </div>
      ) : (
        <div className="onboarding-step__actions">
          <button
            type="button"
            className="btn btn-primary onboarding-step__cta"
            disabled={checking}
            autoFocus
            onClick={() => void install()}
          >
            {PLATFORM === 'linux' ? <Puzzle size={16} aria-hidden="true" /> : <ExternalLink size={16} aria-hidden="true" />}
            Install extension
          </button>
          <div className="onboarding-step__row">
            <button
              type="button"
              className="btn-ghost onboarding-step__small"
              disabled={checking}
              onClick={() => void recheck()}
            >
              {checking ? 'Checking…' : 'Recheck'}
            </button>
            <button type="button" className="btn-ghost onboarding-step__small" onClick={onBack}>
              Back
            </button>
            <button
              type="button"
              className="btn-ghost onboarding-step__small"
              disabled={leaving}
              onClick={() => void leave('skip')}
            >
              Continue without the extension
            </button>
          </div>
          <p className="extension-step__note">
            The extension only handles site blocking. App blocking, focus mode and time tracking all work without it.
          </p>
        </div>
      )}
      <ExtensionLinkNotes link={link} />
      {PLATFORM === 'linux' && <ExtensionGuide open={guideOpen} onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
