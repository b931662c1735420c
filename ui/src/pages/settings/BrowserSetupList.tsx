// Per browser found on this machine: whether the extension came with Quorvel or has to be
// loaded by hand, and whether the browser can reach Quorvel's native host to verify the link.

import type { BrowserSetup } from '../../api';

import './BrowserSetupList.css';

function howItGetsIn(browser: BrowserSetup): string {
  if (browser.system_install) return 'Installed with Quorvel';
  return browser.id === 'firefox' ? 'Load it as a temporary add-on' : 'Load it unpacked, with Developer mode on';
}

export function BrowserSetupList({ browsers }: { browsers: readonly BrowserSetup[] }) {
  const found = browsers.filter((b) => b.found);
  if (found.length === 0) {
    return <p className="browser-setup__none">No browser Quorvel works with was found on this machine.</p>;
  }
  return (
    <ul className="browser-setup" aria-label="Browsers on this machine">
      {found.map((browser) => (
        <li key={browser.id} className="browser-setup__row">
          <span className="browser-setup__name">{browser.name}</span>
          <span className={`browser-setup__how${browser.system_install ? ' browser-setup__how--ready' : ''}`}>
            {howItGetsIn(browser)}
          </span>
          <span className={`browser-setup__host${browser.native_host ? '' : ' browser-setup__host--missing'}`}>
            {browser.native_host ? 'Native host ready' : 'No native host: link unverified'}
          </span>
        </li>
      ))}
    </ul>
  );
}
