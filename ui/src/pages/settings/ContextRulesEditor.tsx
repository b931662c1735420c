// The context rules: list, create, edit, delete, and one pass of the rule engine on demand
// to see which rules match right now.

import { useRef, useState } from 'react';
import { GitBranch, Play, Plus } from 'lucide-react';

import {
  apiErrorToMessage,
  deleteContextRule,
  evaluateContextRulesNow,
  insertContextRule,
  listContextRules,
  updateContextRule,
  type ContextRule,
  type ContextRuleInput,
  type FiredRule,
} from '../../api';
import { BusyButton } from '../../components/BusyButton';
import { toast } from '../../stores/toasts';
import { ContextRuleDialog } from './ContextRuleDialog';
import { EditorEmpty, EditorHead, EditorLoading, EditorRow } from './EditorList';
import { useDeletion, useEditorDialog } from './editorState';
import { actionText, conditionText, firedHeading, firedLine, formatLastFired } from './rows';
import { useEditorList } from './useEditorList';

import './ContextRulesEditor.css';

export function ContextRulesEditor() {
  const { items, setItems, loading } = useEditorList(listContextRules, 'list_context_rules', '[rules]');
  const { dialog, openDialog, closeDialog } = useEditorDialog<ContextRule>();
  const { deletingId, runDeletion } = useDeletion();
  const [applying, setApplying] = useState(false);
  const applyingNow = useRef(false);
  const [fired, setFired] = useState<FiredRule[] | null>(null);

  const save = async (input: ContextRuleInput) => {
    const editing = dialog.record;
    try {
      if (editing) {
        const updated = (await updateContextRule(editing.id, input)) ?? { ...editing, ...input };
        setItems((list) => list?.map((r) => (r.id === editing.id ? updated : r)) ?? list);
        closeDialog();
        toast.success(`Updated "${updated.name}"`);
      } else {
        const created = await insertContextRule(input);
        if (created) setItems((list) => [...(list ?? []), created]);
        closeDialog();
        toast.success(`Created "${created?.name ?? input.name}"`);
      }
    } catch (error) {
      toast.error(apiErrorToMessage(error));
    }
  };

  const remove = (rule: ContextRule) =>
    runDeletion(rule.id, async () => {
      try {
        await deleteContextRule(rule.id);
        setItems((list) => list?.filter((r) => r.id !== rule.id) ?? list);
        toast.success(`Deleted "${rule.name}"`);
      } catch (error) {
        toast.error(apiErrorToMessage(error));
      }
    });

  const apply = async () => {
    if (applyingNow.current) return;
    applyingNow.current = true;
    setApplying(true);
    setFired(null);
    try {
      const result = (await evaluateContextRulesNow()) ?? [];
      setFired(result);
      if (result.length === 0) toast.info('No rules fired — check the conditions against your current state.');
      else toast.success(`Context rules applied: ${result.length}`);
    } catch (error) {
      toast.error(apiErrorToMessage(error));
    } finally {
      applyingNow.current = false;
      setApplying(false);
    }
  };

  const rules = items ?? [];

  return (
    <div className="context-rules-editor">
      <EditorHead icon={GitBranch} title="Context rules" count={rules.length}>
        <BusyButton
          className="btn btn-ghost context-rules-editor__apply"
          title="Runs your rules against what you're doing right now. A rule that matches takes effect immediately."
          busy={applying}
          icon={Play}
          onClick={() => void apply()}
        >
          Apply rules now
        </BusyButton>
        <button type="button" className="btn btn-primary" onClick={() => openDialog(null)}>
          <Plus size={14} aria-hidden="true" />
          New rule
        </button>
      </EditorHead>

      {fired !== null && (
        <section className="context-rules-editor__fired" aria-label="Last test">
          <h4 className="context-rules-editor__fired-head">{firedHeading(fired.length)}</h4>
          {fired.length === 0 ? (
            <p className="context-rules-editor__fired-none">No conditions matched.</p>
          ) : (
            <ul className="context-rules-editor__fired-list">
              {fired.map((f, i) => (
                <li key={`${f.rule_id}-${i}`}>{firedLine(f)}</li>
              ))}
            </ul>
          )}
        </section>
      )}

      {loading ? (
        <EditorLoading text="Loading rules…" />
      ) : rules.length === 0 ? (
        <EditorEmpty
          text="No rules yet. Create one to enable context-aware blocking."
          action="Create your first rule"
          onAction={() => openDialog(null)}
        />
      ) : (
        <ul className="editor-list__rows" aria-label="Context rules">
          {rules.map((r) => (
            <EditorRow
              key={r.id}
              icon={GitBranch}
              name={r.name}
              badge={!r.is_active && <span className="editor-list__badge">Paused</span>}
              deleting={deletingId === r.id}
              onEdit={() => openDialog(r)}
              onDelete={() => void remove(r)}
            >
              <span className="editor-list__line">
                <strong>When</strong> {conditionText(r.condition)} → <strong>do</strong> {actionText(r.action)}
              </span>
              {r.last_applied_at && (
                <span className="editor-list__when">{`Last fired ${formatLastFired(r.last_applied_at)}`}</span>
              )}
            </EditorRow>
          ))}
        </ul>
      )}

      {dialog.key > 0 && (
        <ContextRuleDialog
          key={dialog.key}
          open={dialog.open}
          rule={dialog.record}
          onClose={closeDialog}
          onSubmit={save}
        />
      )}
    </div>
  );
}
