// The page's sections rise in one after another; the position sets each one's delay.

import type { CSSProperties } from 'react';

export const riseStyle = (index: number) => ({ '--profile-i': index }) as CSSProperties;
