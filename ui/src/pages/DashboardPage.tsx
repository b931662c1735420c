// Placeholder until the Today page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function DashboardPage() {
  return (
    <div className="page-placeholder" data-testid="page-dashboard">
      <PageHead title="Today" />
      <EmptyState variant="calm" title="Today is coming together" detail="This page is on its way." />
    </div>
  );
}
