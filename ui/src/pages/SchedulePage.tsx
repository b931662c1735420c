// Placeholder until the Schedule page's real content lands.

import { EmptyState } from '../components/EmptyState';
import { PageHead } from '../components/PageHead';

export function SchedulePage() {
  return (
    <div className="page-placeholder" data-testid="page-schedule">
      <PageHead title="Schedule" />
      <EmptyState variant="calm" title="Schedule is coming together" detail="This page is on its way." />
    </div>
  );
}
