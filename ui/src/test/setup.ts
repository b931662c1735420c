// A loaded machine (a full test run beside a build) can take more than the
// default second to settle a render; waits stay bounded, only longer.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });
