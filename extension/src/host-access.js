// Firefox grants a Manifest V3 extension its host permissions only when the
// user agrees, and without them the redirect rules act on no page. Chromium
// grants them at install, so there the check just passes.

import { HOST_ORIGINS } from './config.js';

/** The extension's own page that asks the user, as runtime.getURL takes it. */
export const ACCESS_PAGE = 'src/access.html';

export class HostAccess {
  #api;
  #offered = false;

  /** `api` is the browser's extension API (permissions, tabs, runtime). */
  constructor(api) {
    this.#api = api;
  }

  /** Whether the extension may act on every http(s) page. */
  async granted() {
    const permissions = this.#api.permissions;
    // A browser that cannot tell grants them at install.
    if (typeof permissions?.contains !== 'function') return true;
    try {
      return await permissions.contains({ origins: HOST_ORIGINS });
    } catch {
      return true;
    }
  }

  /**
   * Opens the page that asks for access when it is missing, at most once in
   * this background's life (the caller runs it when the browser starts or
   * installs the extension). Resolves to whether it opened the page.
   */
  async offer() {
    if (this.#offered) return false;
    this.#offered = true;
    if (await this.granted()) return false;
    await this.#api.tabs.create({ url: this.#api.runtime.getURL(ACCESS_PAGE) });
    return true;
  }
}
