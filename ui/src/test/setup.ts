// A loaded machine (a full test run beside a build) can take more than the
// default second to settle a render; waits stay bounded, only longer.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });

// jsdom has no window manager, so its document never has the focus. Tests run in a focused
// window, as the page mostly does; one about the focus stubs hasFocus and sends the events.
// (A file may run outside the document, in plain node.)
if (typeof Document !== 'undefined') Document.prototype.hasFocus = () => true;
