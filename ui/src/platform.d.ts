// Set by the build from the platform the backend is built for.
declare const __QUORVEL_PLATFORM__: 'linux' | 'windows';
