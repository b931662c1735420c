// Where the block-page server may listen, in the order they are tried.
export const SERVER_PORTS = [80, 8732];

// What /api/info names itself; any other answer is some other program.
export const SERVICE_NAME = 'quorvel-block-page';

// The native messaging host that asks the user's own running Quorvel for the
// server's port and the key it made at its start.
export const HOST_NAME = 'com.quorvel.app';
// The request header that carries that key.
export const KEY_HEADER = 'X-Quorvel-Key';
// The browser starts the host and the host asks the program, which answers at once.
export const HOST_TIMEOUT_MS = 10_000;

// The pages the redirect rules act on; Firefox grants them only when the user agrees.
export const HOST_ORIGINS = ['http://*/*', 'https://*/*'];

// Retry waits while the server cannot be reached: doubling from the first to the cap.
export const BACKOFF_MIN_MS = 1000;
export const BACKOFF_MAX_MS = 60_000;

// A loopback answer comes at once; a port held by a stuck program must not stall the search.
export const INFO_TIMEOUT_MS = 3000;
export const REQUEST_TIMEOUT_MS = 10_000;

// The server sends a keep-alive every 15 s, so this much silence means the stream is dead.
export const STREAM_SILENCE_MS = 45_000;

// Tab and focus changes come in bursts; one heartbeat tells the outcome.
export const HEARTBEAT_COALESCE_MS = 300;

// Used when the browser does not say how many dynamic rules it allows.
export const DEFAULT_RULE_LIMIT = 5000;
// The same for regex rules.
export const DEFAULT_REGEX_LIMIT = 1000;
