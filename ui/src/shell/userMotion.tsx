// The pages that animate with the motion library (Settings, Profile, the first-run flow)
// follow the user's reduced-motion choice. This module loads with those pages' chunks, so
// the boot page never fetches the library.

import type { ComponentType } from 'react';
import { MotionConfig } from 'motion/react';

export function underUserMotion(Page: ComponentType): ComponentType {
  function UserMotion() {
    return (
      <MotionConfig reducedMotion="user">
        <Page />
      </MotionConfig>
    );
  }
  UserMotion.displayName = `UserMotion(${Page.displayName ?? Page.name})`;
  return UserMotion;
}
