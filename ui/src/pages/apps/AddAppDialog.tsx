// Tracking a program by hand: pick its executable, then add it.

import { useId, useState } from 'react';
import { FileUp, FolderOpen, LoaderCircle } from 'lucide-react';

import { addManualApp, apiErrorToMessage, insideShell, openFileDialog, type App } from '../../api';
import { Modal } from '../../components/Modal';
import { platformTexts } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';
import { displayNameFromPath } from './rows';

import './AddAppDialog.css';

export const FILE_DIALOG_OPTIONS = {
  title: 'Choose an app to add',
  multiple: false,
  directory: false,
  filters: [
    ...platformTexts.programFilters,
    { name: 'All files', extensions: ['*'] },
  ],
};

export interface AddAppDialogProps {
  open: boolean;
  onClose: () => void;
  /** The app as stored, to show before the news of it reads the page again. */
  onAdded: (app: App) => void;
}

interface Picked {
  path: string;
  name: string;
}

export function AddAppDialog({ open, onClose, onAdded }: AddAppDialogProps) {
  const ids = useId();
  const [picked, setPicked] = useState<Picked | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // Forgotten whenever the dialog closes, however it closes.
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (!open) {
      setPicked(null);
      setBusy(false);
      setError(null);
    }
  }

  const choose = async () => {
    if (!insideShell) {
      setError('The file picker only works inside the Quorvel desktop app.');
      return;
    }
    try {
      const chosen = await openFileDialog(FILE_DIALOG_OPTIONS);
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      setPicked({ path, name: displayNameFromPath(path) });
      setError(null);
    } catch (e) {
      setError(apiErrorToMessage(e));
    }
  };

  const add = async () => {
    if (!picked || busy) return;
    setBusy(true);
    setError(null);
    try {
      const added = await addManualApp(picked.path.toLowerCase(), picked.name);
      toast.success(`Added ${added?.display_name ?? picked.name}`);
      if (added) onAdded(added);
      onClose();
    } catch (e) {
      const text = apiErrorToMessage(e);
      setError(text);
      toast.error('Could not add app', text);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={520}
      icon={FolderOpen}
      testid="add-app-dialog"
      title="Add an app"
      subtitle={platformTexts.addAppSubtitle}
      primary={{
        label: 'Add app',
        busyLabel: 'Adding…',
        busy,
        disabled: picked === null,
        icon: busy ? LoaderCircle : undefined,
        onClick: () => void add(),
      }}
    >
      {picked ? (
        <div className="add-app-dialog__picked">
          <span className="row-title">{picked.name}</span>
          <span className="row-sub add-app-dialog__path">{picked.path}</span>
        </div>
      ) : (
        <button
          type="button"
          className="add-app-dialog__choose focus-ring"
          aria-labelledby={`${ids}-choose`}
          aria-describedby={`${ids}-hint`}
          onClick={() => void choose()}
          data-autofocus
        >
          <FileUp size={22} aria-hidden="true" />
          <span id={`${ids}-choose`} className="add-app-dialog__choose-title">
            {platformTexts.addAppChoose}
          </span>
          <span id={`${ids}-hint`} className="modal-hint">
            Browse your computer and pick the app you want to track.
          </span>
        </button>
      )}
      {error !== null && (
        <p className="add-app-dialog__error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
