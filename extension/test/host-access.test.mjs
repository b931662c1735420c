import assert from 'node:assert/strict';
import { test } from 'node:test';
import { HOST_ORIGINS } from '../src/config.js';
import { ACCESS_PAGE, HostAccess } from '../src/host-access.js';

// The browser's API as far as host access goes: `contains` answers as told,
// and the tabs opened are kept.
function browserApi(contains) {
  const api = {
    asked: [],
    opened: [],
    runtime: { getURL: (path) => `moz-extension://0123/${path}` },
    tabs: {
      create: async ({ url }) => {
        api.opened.push(url);
        return { id: api.opened.length };
      },
    },
  };
  if (contains !== undefined) {
    api.permissions = {
      contains: async (what) => {
        api.asked.push(what);
        return contains();
      },
    };
  }
  return api;
}

test('host access is read from the browser; a browser that cannot tell has granted it', async () => {
  const cases = [
    ['granted', () => true, true],
    ['missing', () => false, false],
    ['the check fails', () => Promise.reject(new Error('no')), true],
    ['no permissions API', undefined, true],
  ];
  for (const [what, contains, granted] of cases) {
    const api = browserApi(contains);
    assert.equal(await new HostAccess(api).granted(), granted, what);
    if (contains !== undefined) assert.deepEqual(api.asked, [{ origins: HOST_ORIGINS }], what);
  }
  assert.deepEqual(HOST_ORIGINS, ['http://*/*', 'https://*/*']);
});

test('the page that asks for access opens only when access is missing, and once in a start', async () => {
  let granted = false;
  const api = browserApi(() => granted);
  const access = new HostAccess(api);
  // Start-up and install may both come in one start.
  assert.equal(await access.offer(), true);
  assert.equal(await access.offer(), false);
  assert.deepEqual(api.opened, [`moz-extension://0123/${ACCESS_PAGE}`]);
  assert.equal(ACCESS_PAGE, 'src/access.html');

  granted = true;
  const chromium = browserApi(() => granted);
  assert.equal(await new HostAccess(chromium).offer(), false);
  assert.deepEqual(chromium.opened, []);
});
