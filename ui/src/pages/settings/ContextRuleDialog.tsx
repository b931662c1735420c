// Creating or editing a context rule: a name, a condition, an action. The app and schedule
// pickers read their lists while they are shown.

import { Check, GitBranch } from 'lucide-react';

import { listApps, listSchedules, type App, type ContextRule, type ContextRuleInput, type Schedule } from '../../api';
import { platformTexts } from '../../lib/platformTexts';
import { ChoiceSelect, EditorFrame, Field, NameField, useCheckedSave, useEditorForm, useShownList } from './EditorFrame';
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

export function ContextRuleDialog({ open, rule, onClose, onSubmit }: ContextRuleDialogProps) {
  const { ids, form, set } = useEditorForm<RuleForm>(() => ruleFormFrom(rule));

  const apps = useShownList<App>(listApps, '[rule-modal] listApps', open && isAppAction(form.actionType));
  const schedules = useShownList<Schedule>(
    listSchedules,
    '[rule-modal] listSchedules',
    open && form.conditionType === 'schedule_active',
  );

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
        <Field id={`${ids}-condition`} label="Condition">
          <ChoiceSelect
            id={`${ids}-condition`}
            value={form.conditionType}
            choices={CONDITION_CHOICES}
            onChange={(value) => set('conditionType', value as ConditionType)}
          />
        </Field>
        {form.conditionType === 'app_in_focus' && (
          <Field id={`${ids}-bundle`} label={platformTexts.appInFocusLabel}>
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
          </Field>
        )}
        {form.conditionType === 'schedule_active' && (
          <Field id={`${ids}-schedule`} label="Schedule">
            <ChoiceSelect
              id={`${ids}-schedule`}
              value={form.scheduleId}
              choices={(schedules ?? []).map((s) => ({ id: s.id, label: s.name }))}
              unpicked="— Pick a schedule —"
              onChange={(value) => set('scheduleId', Number(value))}
            />
          </Field>
        )}
      </fieldset>

      <fieldset className="editor-dialog__box">
        <legend className="editor-dialog__box-title">Do</legend>
        <Field id={`${ids}-action`} label="Action">
          <ChoiceSelect
            id={`${ids}-action`}
            value={form.actionType}
            choices={ACTION_CHOICES}
            onChange={(value) => set('actionType', value as ActionType)}
          />
        </Field>
        {isAppAction(form.actionType) && (
          <Field id={`${ids}-app`} label="App">
            <ChoiceSelect
              id={`${ids}-app`}
              value={form.appId}
              choices={(apps ?? []).map((a) => ({ id: a.id, label: a.display_name }))}
              unpicked="— Pick an app —"
              onChange={(value) => set('appId', Number(value))}
            />
          </Field>
        )}
        {isSiteAction(form.actionType) && (
          <Field id={`${ids}-domain`} label="Domain">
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
          </Field>
        )}
        {form.actionType === 'pause_all_blocks' && (
          <Field id={`${ids}-pause`} label="Pause duration (minutes)">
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
          </Field>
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
