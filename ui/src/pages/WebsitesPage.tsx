// Placeholder until the Websites page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function WebsitesPage() {
  return (
    <div className="page-placeholder" data-testid="page-websites">
      <PageHead title="Websites" />
      <EmptyState variant="calm" title="Websites are coming together" detail="This page is on its way." />
    </div>
  );
}
