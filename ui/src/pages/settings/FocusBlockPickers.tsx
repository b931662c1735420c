// What a focus profile blocks while it runs: programs (tracked, or installed and added when
// the profile is saved) and sites (typed, checked as the Websites page checks a domain).

import { useEffect, useId, useMemo, useState } from 'react';
import { Globe, Plus, X } from 'lucide-react';

import {
  getRecentSitesByTime,
  listApps,
  listBlockedWebsites,
  scanInstalledApps,
  type App,
  type InstalledApp,
} from '../../api';
import { ProgramPicker } from '../../components/ProgramPicker';
import { programChoices, togglePick, type ProgramChoice } from '../../components/programChoices';
import { recentRange } from '../../lib/recentSites';
import { checkProfileSite, siteSuggestions, type ProfileForm } from './rows';

import './FocusBlockPickers.css';

const SUGGESTED_SITES = 12;

const listOf = <T,>(answer: T[] | null | undefined): T[] => (Array.isArray(answer) ? answer : []);
// Each read is a help, not a must: a failed one leaves its part of the choices empty.
const orNone = <T,>(read: Promise<T[] | null>): Promise<T[]> => read.then(listOf, () => []);

interface BlockChoices {
  programs: { installed: InstalledApp[]; tracked: App[] } | null;
  blocked: string[];
  visited: string[];
}

function useBlockChoices(): BlockChoices {
  const [choices, setChoices] = useState<BlockChoices>({ programs: null, blocked: [], visited: [] });
  useEffect(() => {
    let alive = true;
    const { today, start } = recentRange(new Date());
    void Promise.all([
      orNone<InstalledApp>(scanInstalledApps()),
      orNone<App>(listApps()),
      orNone(listBlockedWebsites()),
      orNone(getRecentSitesByTime(today, start, SUGGESTED_SITES)),
    ]).then(([installed, tracked, blocked, recent]) => {
      if (!alive) return;
      setChoices({
        programs: { installed, tracked },
        blocked: blocked.map((b) => b.domain),
        visited: [...recent].sort((a, b) => b.total_seconds - a.total_seconds).map((s) => s.domain),
      });
    });
    return () => {
      alive = false;
    };
  }, []);
  return choices;
}

type Picks = Pick<ProfileForm, 'appIds' | 'newPrograms' | 'sites'>;

interface PickersProps {
  form: Picks;
  onChange: (update: (form: Picks) => Picks) => void;
}

export function FocusBlockPickers({
  form,
  onChange,
  trackedHere = [],
}: PickersProps & {
  /** Apps the dialog tracked on a save that failed later: picked by their ids from then on. */
  trackedHere?: readonly App[];
}) {
  const choices = useBlockChoices();
  const programs = useMemo(() => {
    if (choices.programs === null) return null;
    const { installed, tracked } = choices.programs;
    const more = trackedHere.filter((app) => !tracked.some((a) => a.id === app.id));
    return programChoices(installed, [...tracked, ...more]);
  }, [choices.programs, trackedHere]);
  return (
    <div className="focus-blocks">
      <ProgramsField choices={programs} form={form} onChange={onChange} />
      <SitePicker form={form} onChange={onChange} suggestions={siteSuggestions(choices.blocked, choices.visited, form.sites)} />
    </div>
  );
}

const PROGRAM_TEXTS = {
  loading: 'Looking for programs…',
  none: 'No programs found.',
  noMatch: 'No program matches.',
};

function ProgramsField({ choices, form, onChange }: PickersProps & { choices: ProgramChoice[] | null }) {
  const ids = useId();
  const count = form.appIds.length + form.newPrograms.length;

  return (
    <div className="editor-dialog__field">
      <div className="editor-dialog__label-line">
        <label className="modal-label" htmlFor={`${ids}-programs`}>
          Programs to block
        </label>
        <span className="editor-dialog__unit">{count === 0 ? 'none' : `${count} picked`}</span>
      </div>
      <ProgramPicker
        choices={choices}
        picks={form}
        onToggle={(choice) => onChange((f) => togglePick(f, choice))}
        look="checks"
        noun="program"
        searchId={`${ids}-programs`}
        listLabel="Programs"
        texts={PROGRAM_TEXTS}
      />
    </div>
  );
}

function SitePicker({ form, onChange, suggestions }: PickersProps & { suggestions: string[] }) {
  const ids = useId();
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);

  const add = (input: string) => {
    const checked = checkProfileSite(input, form.sites);
    if (checked.domain === null) {
      setError(checked.error);
      return;
    }
    const domain = checked.domain;
    onChange((f) => ({ ...f, sites: [...f.sites, domain] }));
    setText('');
    setError(null);
  };

  return (
    <div className="editor-dialog__field">
      <label className="modal-label" htmlFor={`${ids}-site`}>
        Sites to block
      </label>
      <div className="focus-blocks__site-line">
        <input
          id={`${ids}-site`}
          className="input-base"
          list={`${ids}-suggestions`}
          placeholder="reddit.com"
          value={text}
          aria-invalid={error !== null}
          aria-describedby={error !== null ? `${ids}-site-error` : undefined}
          onChange={(e) => {
            setText(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            // Enter adds the site here; the dialog saves only from its other fields.
            if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
            e.preventDefault();
            e.stopPropagation();
            add(text);
          }}
        />
        <button type="button" className="btn" onClick={() => add(text)}>
          <Plus size={14} aria-hidden="true" />
          Add site
        </button>
      </div>
      <datalist id={`${ids}-suggestions`}>
        {suggestions.map((d) => (
          <option key={d} value={d} />
        ))}
      </datalist>
      {error !== null && (
        <p id={`${ids}-site-error`} className="focus-blocks__error" role="alert">
          {error}
        </p>
      )}
      {form.sites.length > 0 && (
        <ul className="focus-blocks__sites" aria-label="Sites">
          {form.sites.map((domain) => (
            <li key={domain} className="chip focus-blocks__site">
              <Globe size={12} aria-hidden="true" />
              {domain}
              <button
                type="button"
                className="focus-blocks__remove"
                aria-label={`Remove ${domain}`}
                onClick={() => onChange((f) => ({ ...f, sites: f.sites.filter((s) => s !== domain) }))}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {suggestions.length > 0 && (
        <div className="focus-blocks__suggested" aria-label="Suggested sites" role="group">
          {suggestions.slice(0, 6).map((d) => (
            <button key={d} type="button" className="chip-select focus-blocks__suggestion" onClick={() => add(d)}>
              <Plus size={12} aria-hidden="true" />
              {d}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
