// The first-run flow; it decides itself whether to show, and for now it never does.

export function Onboarding() {
  return null;
}
