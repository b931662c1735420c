// Texts that name the operating system's own facilities. The build picks one column for the
// platform the backend is built for, so a bundle carries only its own platform's wording.

export type Platform = 'linux' | 'windows';

export const PLATFORM: Platform = __QUORVEL_PLATFORM__;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PlatformTexts {
  autostartTitle: string;
  hostsFile: string;
  blockSiteSubtitle: string;
  addSiteNote: string;
  blockSiteNote: string;
  adminRequiredTitle: string;
  addSiteAdminToast: string;
  blockAdminToast: string;
  unblockAdminToast: string;
  dashboardAdminToast: string;
  suggestionAdminToast: string;
  addressBarHint: string;
  addressBarOffToast: string;
  dndHint: string;
  appearanceHint: string;
  addAppSubtitle: string;
  addAppChoose: string;
  /** The file dialog's filters for programs, before "All files". */
  programFilters: FileFilter[];
  /** The Apps list while the installed programs are being read. */
  installedAppsLoading: string;
  /** A context rule's "app in focus" field: what the program in front is matched by. */
  appInFocusLabel: string;
  appInFocusPlaceholder: string;
  appInFocusMissing: string;
}

// Both columns stay inline in the condition, so the bundler drops the other one.
export const platformTexts: PlatformTexts =
  PLATFORM === 'windows'
    ? {
        autostartTitle: 'Start Quorvel when Windows starts',
        hostsFile: 'the Windows hosts file',
        blockSiteSubtitle: 'Blocking writes this domain to the Windows hosts file, so every browser is affected at once.',
        addSiteNote:
          "This blocks the exact domain only — subdomains like www. aren't covered. Quorvel needs administrator access to change the hosts file, and it rewrites that file every time you block or unblock, so run it as administrator if a block doesn't seem to take.",
        blockSiteNote:
          "This blocks the exact domain only — subdomains like www. aren't covered. Quorvel needs to run as administrator to change the hosts file, so start it as admin before blocking if nothing seems to happen.",
        adminRequiredTitle: 'Saved, but admin required',
        addSiteAdminToast:
          'Quorvel needs administrator access to change the hosts file. Reopen it as administrator and the block will apply.',
        blockAdminToast:
          'Quorvel needs administrator access to change the hosts file. Close it, reopen it as administrator, and try again.',
        unblockAdminToast: 'Re-launch Quorvel as administrator to update the hosts file.',
        dashboardAdminToast: 'Re-launch Quorvel as administrator to apply the block to the hosts file.',
        suggestionAdminToast: 'Re-launch Quorvel as admin to apply the blocklist system-wide.',
        addressBarHint:
          "Reads the URL in your browser's address bar so Quorvel can break your browsing time down by site. Turn it off and Quorvel stops asking Windows for it entirely — your time per app is still tracked, just not the per-site breakdown.",
        addressBarOffToast: 'Quorvel no longer asks Windows for the URL.',
        dndHint:
          "Suppresses Quorvel's own toasts. On Windows, also sets Focus Assist to 'Alarms only' so OS notifications stay quiet.",
        appearanceHint: 'Dark, light, or follow Windows',
        addAppSubtitle: "Pick a .exe from anywhere on your computer. We'll track it like any other app.",
        addAppChoose: 'Choose a .exe',
        programFilters: [{ name: 'App', extensions: ['exe'] }],
        installedAppsLoading: 'Reading registry…',
        appInFocusLabel: 'Bundle id (e.g. code.exe)',
        appInFocusPlaceholder: 'code.exe',
        appInFocusMissing: 'Enter the bundle id (e.g. "code.exe").',
      }
    : {
        autostartTitle: 'Start Quorvel when you log in',
        hostsFile: 'the system hosts file',
        blockSiteSubtitle: 'Blocking writes this domain to the system hosts file, so every browser is affected at once.',
        // The window asks polkit to write the file; nobody needs to run it as root.
        addSiteNote:
          "This blocks the exact domain only — subdomains like www. aren't covered. Quorvel needs your system's permission to change the hosts file, and it rewrites that file every time you block or unblock, so allow it when your system asks if a block doesn't seem to take.",
        blockSiteNote:
          "This blocks the exact domain only — subdomains like www. aren't covered. Quorvel needs your system's permission to change the hosts file, so allow it when asked before blocking if nothing seems to happen.",
        adminRequiredTitle: 'Saved, but permission needed',
        addSiteAdminToast:
          "Quorvel needs your system's permission to change the hosts file. Allow it the next time you're asked and the block will apply.",
        blockAdminToast:
          "Quorvel needs your system's permission to change the hosts file. Try again, and allow it when asked.",
        unblockAdminToast: "Allow Quorvel's request for permission to update the hosts file.",
        dashboardAdminToast: "Allow Quorvel's request for permission to apply the block to the hosts file.",
        suggestionAdminToast: "Allow Quorvel's request for permission to apply the blocklist system-wide.",
        addressBarHint:
          "Reads the URL in your browser's address bar so Quorvel can break your browsing time down by site. Turn it off and Quorvel stops asking the desktop's accessibility service for it entirely — your time per app is still tracked, just not the per-site breakdown.",
        addressBarOffToast: "Quorvel no longer asks the desktop's accessibility service for the URL.",
        dndHint: "Suppresses Quorvel's own toasts.",
        appearanceHint: 'Dark, light, or follow the system',
        addAppSubtitle: "Pick a program from anywhere on your computer. We'll track it like any other app.",
        addAppChoose: 'Choose a program',
        // Programs here carry no extension of their own.
        programFilters: [],
        installedAppsLoading: 'Reading installed apps…',
        // A rule matches the file name of the program in front (lower-cased): /usr/bin/code
        // is "code", and a Flatpak app runs from a launcher named after its app id.
        appInFocusLabel: 'Program file name (e.g. code, or org.gnome.Terminal for a Flatpak)',
        appInFocusPlaceholder: 'code',
        appInFocusMissing: 'Enter the program file name (e.g. "code").',
      };
