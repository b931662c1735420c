// Creating or editing a context rule: a name, a condition, an action. The app and schedule
// pickers read their lists while they are shown.

import { useEffect, useId, useState } from 'react';
import { Check, GitBranch } from 'lucide-react';

import { listApps, listSchedules, type App, type ContextRule, type ContextRuleInput, type Schedule } from '../../api';
import { platformTexts } from '../../lib/platformTexts';
import { EditorFrame, NameField, useCheckedSave } from './EditorFrame';
import {
  ACTION_CHOICES,
  CONDITION_CHOICES,
  isAppAction,
  isSiteAction,
  ruleFormFrom,
  ruleInput,
  validateRule,
  type ActionType,
  type ConditionType,
  type RuleForm,
} from './rows';

import './EditorDialog.css';

export const EXAMPLE_RULE_DOMAIN = 'youtube.com';

export interface ContextRuleDialogProps {
  open: boolean;
  /** null: a new rule. */
  rule: ContextRule | null;
  onClose: () => void;
  /** Stores the values; it reports its own outcome and never rejects. */
  onSubmit: (values: ContextRuleInput) => Promise<void>;
}

/** Reads a picker's records while `shown`; a failure leaves the picker empty. */
function usePickerList<T>(shown: boolean, read: () => Promise<T[] | null>, tag: string): T[] {
  const [list, setList] = useState<T[]>([]);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    read().then(
      (records) => {
        if (live) setList(records ?? []);
      },
      (error: unknown) => {
        console.error(`[rule-modal] ${tag}:`, error);
        if (live) setList([]);
      },
    );
    return () => {
      live = false;
    };
  }, [shown, read, tag]);
  return list;
}

export function ContextRuleDialog({ open, rule, onClose, onSubmit }: ContextRuleDialogProps) {
  const ids = useId();
  const [form, setForm] = useState<RuleForm>(() => ruleFormFrom(rule));

  const apps = usePickerList<App>(open && isAppAction(form.actionType), listApps, 'listApps');
  const schedules = usePickerList<Schedule>(
    open && form.conditionType === 'schedule_active',
    listSchedules,
    'listSchedules',
  );

  const set = <K extends keyof RuleForm>(key: K, value: RuleForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const { busy, submit } = useCheckedSave(
    () => validateRule(form),
    () => onSubmit(ruleInput(form)),
  );

  return (
    <EditorFrame
      open={open}
      onClose={onClose}
      width={540}
      testid="context-rule-dialog"
      icon={GitBranch}
      title={rule ? 'Edit context rule' : 'New context rule'}
      saveLabel={rule ? 'Save changes' : 'Create rule'}
      busy={busy}
      submit={submit}
    >
      <NameField
        id={`${ids}-name`}
        placeholder="Coding deep work"
        value={form.name}
        onChange={(name) => set('name', name)}
      />

      <fieldset className="editor-dialog__box">
        <legend className="editor-dialog__box-title">When</legend>
        <div className="editor-dialog__field">
          <label className="modal-label" htmlFor={`${ids}-condition`}>
            Condition
          </label>
          <select
            id={`${ids}-condition`}
            className="input-base editor-dialog__select"
            value={form.conditionType}
            onChange={(e) => set('conditionType', e.target.value as ConditionType)}
          >
            {CONDITION_CHOICES.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </div>
        {form.conditionType === 'app_in_focus' && (
          <div className="editor-dialog__field">
            <label className="modal-label" htmlFor={`${ids}-bundle`}>
              {platformTexts.appInFocusLabel}
            </label>
            <input
              id={`${ids}-bundle`}
              className="input-base editor-dialog__mono"
              type="text"
              autoComplete="off"
              spellCheck={false}
              placeholder={platformTexts.appInFocusPlaceholder}
              value={form.bundleId}
              onChange={(e) => set('bundleId', e.target.value)}
            />
          </div>
        )}
        {form.conditionType === 'schedule_active' && (
          <div className="editor-dialog__field">
            <label className="modal-label" htmlFor={`${ids}-schedule`}>
              Schedule
            </label>
            <select
              id={`${ids}-schedule`}
              className="input-base editor-dialog__select"
              value={String(form.scheduleId)}
              onChange={(e) => set('scheduleId', Number(e.target.value))}
            >
              <option value="0">— Pick a schedule —</option>
              {schedules.map((s) => (
                <option key={s.id} value={String(s.id)}>
                  {s.name}
                </option>
              ))}
            </select>
          </div>
        )}
      </fieldset>

      <fieldset className="editor-dialog__box">
        <legend className="editor-dialog__box-title">Do</legend>
        <div className="editor-dialog__field">
          <label className="modal-label" htmlFor={`${ids}-action`}>
            Action
          </label>
          <select
            id={`${ids}-action`}
            className="input-base editor-dialog__select"
            value={form.actionType}
            onChange={(e) => set('actionType', e.target.value as ActionType)}
          >
            {ACTION_CHOICES.map((a) => (
              <option key={a.id} value={a.id}>
                {a.label}
              </option>
            ))}
          </select>
        </div>
        {isAppAction(form.actionType) && (
          <div className="editor-dialog__field">
            <label className="modal-label" htmlFor={`${ids}-app`}>
              App
            </label>
            <select
              id={`${ids}-app`}
              className="input-base editor-dialog__select"
              value={String(form.appId)}
              onChange={(e) => set('appId', Number(e.target.value))}
            >
              <option value="0">— Pick an app —</option>
              {apps.map((a) => (
                <option key={a.id} value={String(a.id)}>
                  {a.display_name}
                </option>
              ))}
            </select>
          </div>
        )}
        {isSiteAction(form.actionType) && (
          <div className="editor-dialog__field">
            <label className="modal-label" htmlFor={`${ids}-domain`}>
              Domain
            </label>
            <input
              id={`${ids}-domain`}
              className="input-base editor-dialog__mono"
              type="text"
              autoComplete="off"
              spellCheck={false}
              placeholder={EXAMPLE_RULE_DOMAIN}
              value={form.domain}
              onChange={(e) => set('domain', e.target.value)}
            />
          </div>
        )}
        {form.actionType === 'pause_all_blocks' && (
          <div className="editor-dialog__field">
            <label className="modal-label" htmlFor={`${ids}-pause`}>
              Pause duration (minutes)
            </label>
            <input
              id={`${ids}-pause`}
              className="input-base nums-tabular"
              type="number"
              min={1}
              max={240}
              step={1}
              value={form.pauseMinutes}
              onChange={(e) => set('pauseMinutes', e.target.value)}
            />
          </div>
        )}
      </fieldset>

      <button
        type="button"
        role="checkbox"
        aria-checked={form.isActive}
        className="editor-dialog__toggle"
        onClick={() => set('isActive', !form.isActive)}
      >
        <span className={`check${form.isActive ? ' on' : ''}`} aria-hidden="true">
          <Check size={12} strokeWidth={3} />
        </span>
        Rule is active
      </button>
    </EditorFrame>
  );
}
