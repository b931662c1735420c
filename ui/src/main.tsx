import './styles/index.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { AppRoot } from './shell/AppRoot';
import { preloadAllPages } from './shell/pages';
import { scheduleSplashHide } from './theme/theme';

// The splash ends with the themed first paint, or by its fallback if that never comes.
scheduleSplashHide();
preloadAllPages();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
