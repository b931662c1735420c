// How to load the companion extension from the folder installed beside the program. The
// browser has to do the loading: a page cannot open its extensions page, and Quorvel installs
// nothing into a browser itself.

import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { Check, Copy, FolderOpen, Puzzle } from 'lucide-react';

import {
  apiErrorToMessage,
  getBrowserExtensionFolders,
  isExtensionHeartbeatFresh,
  openBrowserExtensionFolder,
  type BrowserExtensionFolders,
  type ExtensionBrowser,
} from '../api';
import { toast } from '../stores/toasts';
import { Modal } from './Modal';

import './ExtensionGuide.css';

const CHECK_EVERY_MS = 2000;
const COPIED_FOR_MS = 2000;

const BROWSERS: { id: ExtensionBrowser; label: string }[] = [
  { id: 'chromium', label: 'Chrome, Chromium, Brave, Edge or Vivaldi' },
  { id: 'firefox', label: 'Firefox' },
];

type Folders =
  | { state: 'looking' }
  | { state: 'found'; folders: BrowserExtensionFolders }
  | { state: 'failed'; message: string };

const folderOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** Whether the extension has reported lately: checked on open and every 2 s while open. */
function useHeartbeat(open: boolean): boolean {
  const [installed, setInstalled] = useState(false);

  useEffect(() => {
    if (!open) return;
    setInstalled(false);
    let alive = true;
    let latest = 0;
    const check = () => {
      const mine = ++latest;
      isExtensionHeartbeatFresh().then(
        (status) => {
          // An older check answering late must not overwrite a newer one.
          if (alive && mine === latest) setInstalled(status.fresh);
        },
        () => {
          // A failed check keeps the last answer.
        },
      );
    };
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [open]);

  return installed;
}

/** Asked afresh on each opening: the program may have been reinstalled meanwhile. */
function useFolders(open: boolean): Folders {
  const [folders, setFolders] = useState<Folders>({ state: 'looking' });

  useEffect(() => {
    if (!open) return;
    setFolders({ state: 'looking' });
    let alive = true;
    getBrowserExtensionFolders().then(
      (answer) => {
        if (!alive) return;
        setFolders({
          state: 'found',
          folders: { chromium: folderOrNull(answer?.chromium), firefox: folderOrNull(answer?.firefox) },
        });
      },
      (error: unknown) => {
        if (alive) setFolders({ state: 'failed', message: apiErrorToMessage(error) });
      },
    );
    return () => {
      alive = false;
    };
  }, [open]);

  return folders;
}

/** Text to select and paste into the browser: the page cannot open these addresses. */
function Address({ children }: { children: ReactNode }) {
  return <code className="extension-guide__code extension-guide__code--whole">{children}</code>;
}

function FolderRow({ browser, folders }: { browser: ExtensionBrowser; folders: Folders }) {
  const [opening, setOpening] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  if (folders.state === 'looking') {
    return <p className="extension-guide__folder-note">Looking for the folder…</p>;
  }
  if (folders.state === 'failed') {
    return (
      <p className="extension-guide__folder-note" role="alert">
        Could not find the folder: {folders.message}
      </p>
    );
  }
  const path = folders.folders[browser];
  if (path === null) {
    return <p className="extension-guide__folder-note">This copy of Quorvel was installed without the extension's files.</p>;
  }

  const openFolder = async () => {
    setOpening(true);
    try {
      await openBrowserExtensionFolder(browser);
    } catch (error) {
      toast.error('Could not open the folder', apiErrorToMessage(error));
    } finally {
      setOpening(false);
    }
  };

  const copyPath = async () => {
    try {
      await navigator.clipboard.writeText(path);
    } catch {
      toast.error('Could not copy the path', 'Select it and press Ctrl+C.');
      return;
    }
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  return (
    <div className="extension-guide__folder">
      <code className="extension-guide__code extension-guide__code--whole extension-guide__path">{path}</code>
      <div className="extension-guide__folder-actions">
        <button type="button" className="btn btn-ghost extension-guide__btn" disabled={opening} onClick={() => void openFolder()}>
          <FolderOpen size={14} aria-hidden="true" />
          Open folder
        </button>
        <button type="button" className="btn btn-ghost extension-guide__btn" onClick={() => void copyPath()}>
          {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          {copied ? 'Copied' : 'Copy path'}
        </button>
      </div>
    </div>
  );
}

function ChromiumSteps({ folders }: { folders: Folders }) {
  return (
    <ol className="extension-guide__steps">
      <li>
        <p>
          Open <Address>chrome://extensions</Address> in the browser.
        </p>
        <p className="extension-guide__hint">
          Brave: <Address>brave://extensions</Address>, Edge: <Address>edge://extensions</Address>, Vivaldi:{' '}
          <Address>vivaldi://extensions</Address>. Paste the address into the address bar; Quorvel cannot open it for
          you.
        </p>
      </li>
      <li>
        <p>
          Switch on <strong>Developer mode</strong>.
        </p>
      </li>
      <li>
        <p>
          Click <strong>Load unpacked</strong> and pick this folder:
        </p>
        <FolderRow browser="chromium" folders={folders} />
      </li>
    </ol>
  );
}

function FirefoxSteps({ folders }: { folders: Folders }) {
  return (
    <>
      <ol className="extension-guide__steps">
        <li>
          <p>
            Open <Address>about:debugging#/runtime/this-firefox</Address> in Firefox.
          </p>
        </li>
        <li>
          <p>
            Click <strong>Load Temporary Add-on…</strong> and pick <code className="extension-guide__code">manifest.json</code>{' '}
            in this folder:
          </p>
          <FolderRow browser="firefox" folders={folders} />
        </li>
      </ol>
      <p className="extension-guide__hint">Firefox removes a temporary add-on when it closes, so load it again after a restart.</p>
    </>
  );
}

function StatusPill({ installed }: { installed: boolean }) {
  return (
    <span aria-live="polite">
      {installed ? (
        <span className="pill pill-ok">
          <span className="pill-dot" aria-hidden="true" />
          Installed
        </span>
      ) : (
        <span className="pill pill-quiet">
          <span className="pill-dot" aria-hidden="true" />
          Waiting for the extension…
        </span>
      )}
    </span>
  );
}

export interface ExtensionGuideProps {
  open: boolean;
  onClose: () => void;
}

export function ExtensionGuide({ open, onClose }: ExtensionGuideProps) {
  const [browser, setBrowser] = useState<ExtensionBrowser>('chromium');
  const installed = useHeartbeat(open);
  const folders = useFolders(open);
  const ids = useId();
  const tabId = (id: ExtensionBrowser) => `${ids}-tab-${id}`;
  const panelId = `${ids}-panel`;

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={540}
      testid="extension-guide"
      icon={Puzzle}
      title="Install the browser extension"
      subtitle="A few steps in your browser."
      footerLeft={<StatusPill installed={installed} />}
      cancelLabel={null}
      primary={{ label: 'Done', onClick: onClose }}
    >
      <div className="extension-guide">
        <p className="extension-guide__about">
          It sends blocked sites to Quorvel's page and tells Quorvel which tab is in front. It talks only to this
          computer.
        </p>
        <div className="seg extension-guide__tabs" role="tablist" aria-label="Browser">
          {BROWSERS.map(({ id, label }) => (
            <button
              key={id}
              id={tabId(id)}
              type="button"
              role="tab"
              aria-selected={browser === id}
              aria-controls={panelId}
              className={browser === id ? 'on' : undefined}
              onClick={() => setBrowser(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div id={panelId} role="tabpanel" aria-labelledby={tabId(browser)}>
          {browser === 'chromium' ? <ChromiumSteps folders={folders} /> : <FirefoxSteps folders={folders} />}
        </div>
      </div>
    </Modal>
  );
}
