// Profile: who the user is to the program and what it has recorded, all of it from the
// local database. The shell keeps the page mounted, so the streak follows every usage tick
// and the recorded counts follow usage while the page is looked at.

import { PageHead } from '../components/PageHead';
import { useUsageTick } from '../hooks/useUsageTick';
import { focusSessionLabel } from '../stores/focusPresets';
import { useFocusSession } from '../stores/focusSession';
import { useOnboarding } from '../stores/onboarding';
import { HeroCard } from './profile/HeroCard';
import { RecordedCard } from './profile/RecordedCard';
import { displayName } from './profile/rows';
import { StreakCard } from './profile/StreakCard';
import { useRecorded, useSessionMinutes, useVisitStreak } from './profile/useProfileData';

import './profile/ProfilePage.css';

export function ProfilePage() {
  const name = useOnboarding((s) => s.name);
  const tick = useUsageTick();
  const { streak, failed } = useVisitStreak(tick.lastEventAt);
  const recorded = useRecorded(tick.lastEventAt);
  const sessionMinutes = useSessionMinutes();

  const startSession = () => useFocusSession.getState().start(sessionMinutes * 60, focusSessionLabel(sessionMinutes));

  return (
    <div className="page-column profile-page" data-testid="page-profile">
      {/* The head rises first: its delay is the default one. */}
      <PageHead
        className="profile-rise"
        eyebrow="Your profile"
        title={displayName(name)}
        subtitle="Everything Quorvel knows about you lives in this app, on this machine. There is no account, no cloud and no telemetry."
      />
      <HeroCard index={1} />
      <StreakCard
        index={2}
        streak={streak}
        failed={failed}
        tickArrivedAt={tick.lastEventAt}
        sessionMinutes={sessionMinutes}
        onStartSession={startSession}
      />
      <RecordedCard index={3} recorded={recorded} />
    </div>
  );
}
