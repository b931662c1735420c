// How to get the companion extension into each browser found on this machine. Where the
// package put it in the browser's own folders, a restart is all it takes; elsewhere the
// browser has to load it from the folder installed beside the program: a page cannot open
// its extensions page, and Quorvel installs nothing into a browser's profile itself.

import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { Check, Copy, FolderOpen, Puzzle, ShieldAlert } from 'lucide-react';

import {
  apiErrorToMessage,
  extensionLinkState,
  getBrowserExtensionFolders,
  isExtensionHeartbeatFresh,
  openBrowserExtensionFolder,
  readExtensionSetup,
  type BrowserExtensionFolders,
  type BrowserId,
  type BrowserSetup,
  type ExtensionBrowser,
  type ExtensionLink,
  type ExtensionSetup,
} from '../api';
import { toast } from '../stores/toasts';
import { Modal } from './Modal';

import './ExtensionGuide.css';

const CHECK_EVERY_MS = 2000;
const COPIED_FOR_MS = 2000;

/** Each Chromium browser's own address for its extensions; Chromium itself answers to chrome://. */
const EXTENSIONS_PAGE: Record<Exclude<BrowserId, 'firefox'>, string> = {
  chromium: 'chrome://extensions',
  chrome: 'chrome://extensions',
  brave: 'brave://extensions',
  edge: 'edge://extensions',
  vivaldi: 'vivaldi://extensions',
};

/** One tab of the guide: a browser found here, or a whole family when none was found. */
interface Section {
  key: string;
  label: string;
  family: ExtensionBrowser;
  browser: BrowserSetup | null;
}

const FAMILY_SECTIONS: Section[] = [
  { key: 'chromium-family', label: 'Chrome, Chromium, Brave, Edge or Vivaldi', family: 'chromium', browser: null },
  { key: 'firefox-family', label: 'Firefox', family: 'firefox', browser: null },
];

const familyOf = (id: BrowserId): ExtensionBrowser => (id === 'firefox' ? 'firefox' : 'chromium');

/** The browsers found here in the backend's order; both families when it found none or could not say. */
function guideSections(setup: ExtensionSetup | null): Section[] {
  const found = (setup?.browsers ?? []).filter((b) => b.found);
  if (found.length === 0) return FAMILY_SECTIONS;
  return found.map((browser) => ({ key: browser.id, label: browser.name, family: familyOf(browser.id), browser }));
}

/** Still looking (undefined), not known (null), or the backend's answer. */
type Setup = ExtensionSetup | null | undefined;

type Folders =
  | { state: 'looking' }
  | { state: 'found'; folders: BrowserExtensionFolders }
  | { state: 'failed'; message: string };

const folderOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/**
 * Read on each opening, from `initial`, then every 2 s while open. A failed read keeps what
 * the last one found, unless `failed` says otherwise.
 */
function usePolledWhileOpen<T>(open: boolean, initial: T, read: () => Promise<T>, failed: (last: T) => T): T {
  const [value, setValue] = useState<T>(initial);

  useEffect(() => {
    if (!open) return;
    setValue(initial);
    let alive = true;
    let latest = 0;
    const check = () => {
      const mine = ++latest;
      read().then(
        (answer) => {
          // An older check answering late must not overwrite a newer one.
          if (alive && mine === latest) setValue(answer);
        },
        () => {
          if (alive && mine === latest) setValue(failed);
        },
      );
    };
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [open, initial, read, failed]);

  return value;
}

const readHeartbeat = () => isExtensionHeartbeatFresh().then((status) => status.fresh);
const keepLast = <T,>(last: T) => last;
// Without an answer ever, the guide for both families; later, a failed read changes nothing.
const setupFailed = (last: Setup): Setup => (last === undefined ? null : last);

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

/** Load unpacked, for one Chromium browser or (without one) for the whole family. */
function ChromiumSteps({ browser, folders }: { browser: BrowserSetup | null; folders: Folders }) {
  const page = browser && browser.id !== 'firefox' ? EXTENSIONS_PAGE[browser.id] : EXTENSIONS_PAGE.chrome;
  return (
    <ol className="extension-guide__steps">
      <li>
        <p>
          Open <Address>{page}</Address> in {browser ? browser.name : 'the browser'}.
        </p>
        <p className="extension-guide__hint">
          {browser ? null : (
            <>
              Brave: <Address>brave://extensions</Address>, Edge: <Address>edge://extensions</Address>, Vivaldi:{' '}
              <Address>vivaldi://extensions</Address>.{' '}
            </>
          )}
          Paste the address into the address bar; Quorvel cannot open it for you.
        </p>
      </li>
      <li>
        <p>
          Switch on <strong>Developer mode</strong>, and leave it on: the browser turns the extension off with it.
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

/** What the pill says: the heartbeat first, then a link that answers without the key. */
export type ExtensionPresence = 'installed' | 'unverified' | 'absent';

export function extensionPresence(heartbeatFresh: boolean, link: ExtensionLink | null | undefined): ExtensionPresence {
  if (heartbeatFresh) return 'installed';
  return extensionLinkState(link) === 'unverified' ? 'unverified' : 'absent';
}

function StatusPill({ presence }: { presence: ExtensionPresence }) {
  return (
    <span aria-live="polite">
      {presence === 'installed' ? (
        <span className="pill pill-ok">
          <span className="pill-dot" aria-hidden="true" />
          Installed
        </span>
      ) : presence === 'unverified' ? (
        <span className="pill pill-near">
          <span className="pill-dot" aria-hidden="true" />
          Unverified link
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

/** The package put it where the browser loads it by itself. */
function InstalledWithQuorvel({ browser, presence }: { browser: BrowserSetup; presence: ExtensionPresence }) {
  return (
    <div className="extension-guide__ready">
      <p>
        <Check size={14} aria-hidden="true" className="extension-guide__ready-mark" />
        {browser.id === 'firefox'
          ? 'Installed with Quorvel: restart Firefox once'
          : `Installed with Quorvel: restart ${browser.name}, it loads by itself`}
      </p>
      <StatusPill presence={presence} />
    </div>
  );
}

interface SectionPanelProps {
  section: Section;
  folders: Folders;
  presence: ExtensionPresence;
}

function SectionPanel({ section, folders, presence }: SectionPanelProps) {
  const { browser, family } = section;
  return (
    <>
      {browser?.system_install ? (
        <InstalledWithQuorvel browser={browser} presence={presence} />
      ) : family === 'firefox' ? (
        <FirefoxSteps folders={folders} />
      ) : (
        <ChromiumSteps browser={browser} folders={folders} />
      )}
      {browser && !browser.native_host && (
        <p className="extension-guide__hint">
          {browser.name} has no native host for Quorvel, so the extension cannot verify its link here and its site time
          is not counted.
        </p>
      )}
    </>
  );
}

function LinkNote({ title, children }: { title: string; children: ReactNode }) {
  return (
    <p className="note extension-link-note">
      <ShieldAlert size={16} aria-hidden="true" className="extension-link-note__icon" />
      <span>
        <strong>{title}</strong> {children}
      </span>
    </p>
  );
}

/** What the link lacks lately: host access in a browser, or the key that proves it reached this Quorvel. */
export function ExtensionLinkNotes({ link }: { link: ExtensionLink | null | undefined }) {
  if (!link) return null;
  const unverified = extensionLinkState(link) === 'unverified';
  const firefox = link.needs_access.includes('firefox');
  const chromium = link.needs_access.includes('chromium');
  if (!unverified && !firefox && !chromium) return null;
  return (
    <div className="extension-link-notes" role="status">
      {firefox && (
        <LinkNote title="Firefox: allow Quorvel's add-on to redirect blocked sites.">
          Click Allow on the page the add-on opened, or open <Address>about:addons</Address>, then Quorvel, then
          Permissions.
        </LinkNote>
      )}
      {chromium && (
        <LinkNote title="Chromium browsers: allow Quorvel's extension on all sites.">
          On the extensions page, open Quorvel's Details and set Site access to On all sites.
        </LinkNote>
      )}
      {unverified && (
        <LinkNote title="The link is unverified.">
          The browser has no native host for Quorvel, so the extension cannot tell this Quorvel from another program
          on the port, and its site time is not counted.
        </LinkNote>
      )}
    </div>
  );
}

export interface ExtensionGuideProps {
  open: boolean;
  onClose: () => void;
}

export function ExtensionGuide({ open, onClose }: ExtensionGuideProps) {
  const [chosen, setChosen] = useState<string | null>(null);
  const heartbeatFresh = usePolledWhileOpen(open, false, readHeartbeat, keepLast);
  const setup = usePolledWhileOpen<Setup>(open, undefined, readExtensionSetup, setupFailed);
  const folders = useFolders(open);
  const ids = useId();

  const sections = setup === undefined ? [] : guideSections(setup);
  const current = sections.find((s) => s.key === chosen) ?? sections[0];
  const presence = extensionPresence(heartbeatFresh, setup?.link);
  // A browser that loads it by itself shows the pill in its own panel.
  const pillInPanel = current?.browser?.system_install === true;
  const tabId = (key: string) => `${ids}-tab-${key}`;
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
      footerLeft={pillInPanel ? null : <StatusPill presence={presence} />}
      cancelLabel={null}
      primary={{ label: 'Done', onClick: onClose }}
    >
      <div className="extension-guide">
        <p className="extension-guide__about">
          It sends blocked sites to Quorvel's page and tells Quorvel which tab is in front. It talks only to this
          computer.
        </p>
        <ExtensionLinkNotes link={setup?.link} />
        {current === undefined ? (
          <p className="extension-guide__folder-note">Looking for your browsers…</p>
        ) : (
          <>
            {sections.length > 1 ? (
              <div className="seg extension-guide__tabs" role="tablist" aria-label="Browser">
                {sections.map(({ key, label }) => (
                  <button
                    key={key}
                    id={tabId(key)}
                    type="button"
                    role="tab"
                    aria-selected={current.key === key}
                    aria-controls={panelId}
                    className={current.key === key ? 'on' : undefined}
                    onClick={() => setChosen(key)}
                  >
                    {label}
                  </button>
                ))}
              </div>
            ) : (
              <h3 id={tabId(current.key)} className="extension-guide__browser">
                {current.label}
              </h3>
            )}
            <div
              id={panelId}
              className="extension-guide__panel"
              role={sections.length > 1 ? 'tabpanel' : 'region'}
              aria-labelledby={tabId(current.key)}
            >
              <SectionPanel section={current} folders={folders} presence={presence} />
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}
