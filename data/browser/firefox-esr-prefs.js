// Quorvel installs its browser extension for every user in Firefox's system
// scope. Firefox looks there at every start only when asked to, so that
// profiles made before the install find it too.
pref("extensions.startupScanScopes", 8);
