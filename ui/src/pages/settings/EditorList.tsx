// The parts both editors' lists are made of: head, loading line, empty box and row.

import type { ReactNode } from 'react';
import { LoaderCircle, Pencil, Trash2, type LucideIcon } from 'lucide-react';

import { BusyButton } from '../../components/BusyButton';

import './EditorList.css';

export function EditorHead({
  icon: Icon,
  title,
  count,
  children,
}: {
  icon: LucideIcon;
  title: string;
  count: number;
  /** The head's buttons. */
  children: ReactNode;
}) {
  return (
    <div className="editor-list__head">
      <h3 className="editor-list__title">
        <Icon size={16} aria-hidden="true" className="editor-list__title-icon" />
        {title}
        {count > 0 && <span className="pill pill-quiet nums-tabular editor-list__count">{count}</span>}
      </h3>
      <div className="editor-list__head-actions">{children}</div>
    </div>
  );
}

export function EditorLoading({ text }: { text: string }) {
  return (
    <div className="editor-list__loading" role="status">
      <LoaderCircle size={15} aria-hidden="true" className="editor-list__spin" />
      {text}
    </div>
  );
}

export function EditorEmpty({ text, action, onAction }: { text: string; action: string; onAction: () => void }) {
  return (
    <div className="editor-list__empty">
      <p className="editor-list__empty-text">{text}</p>
      <button type="button" className="btn btn-ghost editor-list__empty-action" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

export function EditorRow({
  icon: Icon,
  name,
  badge,
  children,
  deleting,
  onEdit,
  onDelete,
}: {
  icon: LucideIcon;
  name: string;
  badge?: ReactNode;
  /** The lines under the name. */
  children: ReactNode;
  deleting: boolean;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <li className="editor-list__row">
      <span className="editor-list__tile" aria-hidden="true">
        <Icon size={16} />
      </span>
      <div className="editor-list__main">
        <div className="editor-list__name-line">
          <span className="row-title editor-list__name">{name}</span>
          {badge}
        </div>
        {children}
      </div>
      <div className="editor-list__actions">
        <button type="button" className="icon-btn focus-ring" aria-label={`Edit ${name}`} onClick={onEdit}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <BusyButton
          className="icon-btn focus-ring editor-list__delete"
          aria-label={`Delete ${name}`}
          busy={deleting}
          icon={Trash2}
          onClick={onDelete}
        />
      </div>
    </li>
  );
}
