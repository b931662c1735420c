// The page that asks for host access: one button, whose click is the user
// gesture the browser wants before it asks.

import { HOST_ORIGINS } from './config.js';

const api = globalThis.browser ?? globalThis.chrome;
const allow = document.getElementById('allow');
const outcome = document.getElementById('outcome');

function show(granted) {
  allow.disabled = granted;
  outcome.textContent = granted
    ? 'Done. Quorvel can now send sites you blocked to its block page. You can close this tab.'
    : '';
}

allow.addEventListener('click', () => {
  // Called in the click itself: after an await the gesture is gone and the browser refuses.
  api.permissions.request({ origins: HOST_ORIGINS }).then(
    (granted) => {
      show(granted);
      if (!granted) outcome.textContent = 'Not allowed. Quorvel cannot send sites you blocked to its block page.';
    },
    (err) => {
      outcome.textContent = `The browser could not ask: ${err?.message ?? err}`;
    },
  );
});

api.permissions.contains({ origins: HOST_ORIGINS }).then(show, () => {});
