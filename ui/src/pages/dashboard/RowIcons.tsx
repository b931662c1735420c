// The icons of the Today page's rows: a brand tile when the program or site is known,
// else the program's own icon or the site's favicon, with a letter tile until one comes.

import { BrandIcon, brandKeyForName, brandKeyForPath } from '../../components/BrandIcon';
import { useFavicon } from '../../hooks/useFavicon';
import { useExeIcon } from '../../lib/exePath';
import { lookupService } from '../../lib/services';
import { domainLetterTile } from './rows';

import './RowIcons.css';

function ExeIcon({ path, name, size }: { path: string; name: string; size: number }) {
  const url = useExeIcon([path], name);
  return <img className="row-icons__img" src={url} alt="" width={size} height={size} />;
}

export function AppIcon({ name, path, size = 32 }: { name: string; path: string; size?: number }) {
  const brand = brandKeyForName(name) ?? brandKeyForPath(path);
  if (brand) return <BrandIcon brand={brand} size={size} aria-label={name} />;
  return <ExeIcon path={path} name={name} size={size} />;
}

function Favicon({ domain, size }: { domain: string; size: number }) {
  const { dataUrl } = useFavicon(domain);
  return <img className="row-icons__img" src={dataUrl ?? domainLetterTile(domain)} alt="" width={size} height={size} />;
}

/** In the top list: the catalogue tile, else the favicon. */
export function SiteIcon({ domain, size = 32 }: { domain: string; size?: number }) {
  const service = lookupService(domain);
  if (service) return <BrandIcon icon={service.glyph} color={service.color} size={size} aria-label={service.name} />;
  return <Favicon domain={domain} size={size} />;
}

/** In "Limits today": the catalogue tile, else the brand tile of the domain. */
export function BlockedSiteIcon({ domain, size = 32 }: { domain: string; size?: number }) {
  const service = lookupService(domain);
  if (service) return <BrandIcon icon={service.glyph} color={service.color} size={size} aria-label={service.name} />;
  const letter = /[a-z0-9]/i.exec(domain)?.[0]?.toUpperCase() ?? '?';
  return <BrandIcon domain={domain} size={size} label={letter} aria-label={domain} />;
}
