// Enter in one of a dialog's fields saves it, as in a form with a submit button. The
// dialogs' buttons sit in the shared dialog foot, outside the form, so the browser's own
// implicit submission never happens.

import type { KeyboardEvent } from 'react';

export function submitOnEnter(submit: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
    // A textarea takes Enter as a new line; buttons and selects act on it themselves.
    if (!(e.target instanceof HTMLInputElement)) return;
    e.preventDefault();
    submit();
  };
}
