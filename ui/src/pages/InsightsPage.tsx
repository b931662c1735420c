// Placeholder until the Insights page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function InsightsPage() {
  return (
    <div className="page-placeholder" data-testid="page-insights">
      <PageHead title="Insights" />
      <EmptyState variant="calm" title="Insights are coming together" detail="This page is on its way." />
    </div>
  );
}
