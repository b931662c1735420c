// Asks before a schedule goes. While the deletion runs the dialog stays put.

import { useState } from 'react';
import { Trash2 } from 'lucide-react';

import type { Schedule } from '../../api';
import { Modal } from '../../components/Modal';

import './ScheduleDialogs.css';

export interface DeleteScheduleDialogProps {
  schedule: Schedule | null;
  busy: boolean;
  onClose(): void;
  onConfirm(schedule: Schedule): void;
}

export function DeleteScheduleDialog({ schedule, busy, onClose, onConfirm }: DeleteScheduleDialogProps) {
  // The title keeps its name while the dialog fades out.
  const [name, setName] = useState(schedule?.name ?? '');
  if (schedule !== null && schedule.name !== name) setName(schedule.name);

  return (
    <Modal
      open={schedule !== null}
      onClose={() => {
        if (!busy) onClose();
      }}
      width={420}
      icon={Trash2}
      testid="delete-schedule-dialog"
      title={`Delete “${name}”?`}
      subtitle="The schedule goes away. Your apps and their daily limits stay exactly as they are."
      cancelLabel="Keep it"
      primary={{
        label: 'Delete schedule',
        busyLabel: 'Deleting…',
        busy,
        danger: true,
        onClick: () => {
          if (schedule && !busy) onConfirm(schedule);
        },
      }}
    >
      <p className="schedule-dialog__text">
        The rule stops running straight away. Your apps and their daily limits stay exactly as they are.
      </p>
    </Modal>
  );
}
