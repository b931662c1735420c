// Placeholder until the Apps page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function AppsPage() {
  return (
    <div className="page-placeholder" data-testid="page-apps">
      <PageHead title="Apps" />
      <EmptyState variant="calm" title="Apps are coming together" detail="This page is on its way." />
    </div>
  );
}
