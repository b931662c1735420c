// What a focus profile blocks while it runs: programs (tracked, or installed and added when
// the profile is saved) and sites (typed, checked as the Websites page checks a domain).

import { useId, useMemo, useState } from 'react';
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
import { Field, useShownList } from './EditorFrame';
import { checkProfileSite, siteSuggestions, type ProfileForm } from './rows';

import './FocusBlockPickers.css';

const SUGGESTED_SITES = 12;

function readRecentSites() {
  const { today, start } = recentRange(new Date());
  return getRecentSitesByTime(today, start, SUGGESTED_SITES);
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
  const installed = useShownList<InstalledApp>(scanInstalledApps, '[profile-modal] scanInstalledApps');
  const tracked = useShownList<App>(listApps, '[profile-modal] listApps');
  const blocked = useShownList(listBlockedWebsites, '[profile-modal] listBlockedWebsites');
  const recent = useShownList(readRecentSites, '[profile-modal] getRecentSitesByTime');
  const programs = useMemo(() => {
    if (installed === null || tracked === null) return null;
    const more = trackedHere.filter((app) => !tracked.some((a) => a.id === app.id));
    return programChoices(installed, [...tracked, ...more]);
  }, [installed, tracked, trackedHere]);
  const visited = useMemo(
    () => [...(recent ?? [])].sort((a, b) => b.total_seconds - a.total_seconds).map((s) => s.domain),
    [recent],
  );
  const suggestions = siteSuggestions((blocked ?? []).map((b) => b.domain), visited, form.sites);
  return (
    <div className="focus-blocks">
      <ProgramsField choices={programs} form={form} onChange={onChange} />
      <SitePicker form={form} onChange={onChange} suggestions={suggestions} />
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
    <Field id={`${ids}-programs`} label="Programs to block" unit={count === 0 ? 'none' : `${count} picked`}>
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
    </Field>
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
    <Field id={`${ids}-site`} label="Sites to block">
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
    </Field>
  );
}
