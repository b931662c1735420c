// The saved focus profiles: list, create, edit, delete. A session started from a profile
// changes its "last used": the news of that reads the list again.

import { Plus, Timer } from 'lucide-react';

import {
  apiErrorToMessage,
  joinedFetch,
  deleteFocusProfile,
  insertFocusProfile,
  listFocusProfiles,
  updateFocusProfile,
  type FocusProfile,
} from '../../api';
import { toast } from '../../stores/toasts';
import { EditorEmpty, EditorHead, EditorLoading, EditorRow } from './EditorList';
import { useDeletion, useEditorDialog } from './editorState';
import { FocusProfileDialog } from './FocusProfileDialog';
import { formatLastUsed, modeLabel, profileLengths, type ProfileValues } from './rows';
import { useEditorList } from './useEditorList';

// One request with the sidebar's read of the same news.
const readProfiles = () => joinedFetch('list_focus_profiles', listFocusProfiles);

export function FocusProfilesEditor() {
  const { items, setItems, loading } = useEditorList(readProfiles, 'list_focus_profiles', '[profiles]');
  const { dialog, openDialog, closeDialog } = useEditorDialog<FocusProfile>();
  const { deletingId, runDeletion } = useDeletion();

  const save = async (values: ProfileValues) => {
    const editing = dialog.record;
    const input = values;
    try {
      if (editing) {
        const updated = (await updateFocusProfile(editing.id, input)) ?? { ...editing, ...input };
        setItems((list) => list?.map((p) => (p.id === editing.id ? updated : p)) ?? list);
        closeDialog();
        toast.success(`Updated "${updated.name}"`);
      } else {
        const created = await insertFocusProfile(input);
        if (created) setItems((list) => [created, ...(list ?? [])]);
        closeDialog();
        toast.success(`Created "${created?.name ?? input.name}"`);
      }
    } catch (error) {
      toast.error(apiErrorToMessage(error));
    }
  };

  const remove = (profile: FocusProfile) =>
    runDeletion(profile.id, async () => {
      try {
        await deleteFocusProfile(profile.id);
        setItems((list) => list?.filter((p) => p.id !== profile.id) ?? list);
        toast.success(`Deleted "${profile.name}"`);
      } catch (error) {
        toast.error(apiErrorToMessage(error));
      }
    });

  const profiles = items ?? [];

  return (
    <div className="focus-profiles-editor">
      <EditorHead icon={Timer} title="Focus profiles" count={profiles.length}>
        <button type="button" className="btn btn-primary" onClick={() => openDialog(null)}>
          <Plus size={14} aria-hidden="true" />
          New profile
        </button>
      </EditorHead>

      {loading ? (
        <EditorLoading text="Loading profiles…" />
      ) : profiles.length === 0 ? (
        <EditorEmpty
          text="No profiles yet. Create one to launch Deep Work, Writing, or Study with a single click."
          action="Create your first profile"
          onAction={() => openDialog(null)}
        />
      ) : (
        <ul className="editor-list__rows" aria-label="Focus profiles">
          {profiles.map((p) => (
            <EditorRow
              key={p.id}
              icon={Timer}
              name={p.name}
              badge={<span className="editor-list__badge">{modeLabel(p.mode)}</span>}
              deleting={deletingId === p.id}
              onEdit={() => openDialog(p)}
              onDelete={() => void remove(p)}
            >
              <span className="editor-list__line nums-tabular">{profileLengths(p)}</span>
              <span className="editor-list__when">
                {p.last_used_at ? `Last used ${formatLastUsed(p.last_used_at)}` : 'Never used'}
              </span>
            </EditorRow>
          ))}
        </ul>
      )}

      {dialog.key > 0 && (
        <FocusProfileDialog
          key={dialog.key}
          open={dialog.open}
          profile={dialog.record}
          onClose={closeDialog}
          onSubmit={save}
        />
      )}
    </div>
  );
}
