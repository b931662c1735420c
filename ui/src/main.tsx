import './styles/index.css';

import { AppRoot } from './shell/AppRoot';
import { bootApp } from './shell/boot';
import { scheduleSplashHide } from './theme/theme';

// The splash ends one frame after the first content, or by its fallback if that never comes.
scheduleSplashHide();

const root = document.getElementById('root');
if (root) void bootApp(root, <AppRoot />);
