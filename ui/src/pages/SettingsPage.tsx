// Placeholder until the Settings page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function SettingsPage() {
  return (
    <div className="page-placeholder" data-testid="page-settings">
      <PageHead title="Settings" />
      <EmptyState variant="calm" title="Settings are coming together" detail="This page is on its way." />
    </div>
  );
}
