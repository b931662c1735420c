// Placeholder until the Profile page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function ProfilePage() {
  return (
    <div className="page-placeholder" data-testid="page-profile">
      <PageHead title="Profile" />
      <EmptyState variant="calm" title="Profile is coming together" detail="This page is on its way." />
    </div>
  );
}
