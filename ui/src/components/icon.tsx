// Icons handed to the shared components: a component (a lucide icon, say) or a ready element.

import type { ComponentType, ReactNode } from 'react';

type IconComponent = ComponentType<{ size?: number | string; className?: string; 'aria-hidden'?: boolean | 'true' }>;

export type IconLike = IconComponent | ReactNode;

function isComponent(icon: IconLike): icon is IconComponent {
  if (typeof icon === 'function') return true;
  // memo and forwardRef components (lucide's icons among them) are objects.
  return typeof icon === 'object' && icon !== null && '$$typeof' in icon && !('props' in icon);
}

/** A component is drawn at `size`; an element is used as it is, wrapped when it needs the class. */
export function renderIcon(icon: IconLike | undefined, size: number, className?: string): ReactNode {
  if (icon === undefined || icon === null || icon === false) return null;
  if (isComponent(icon)) {
    const Icon = icon;
    return <Icon size={size} className={className} aria-hidden="true" />;
  }
  return className ? <span className={className}>{icon}</span> : icon;
}
