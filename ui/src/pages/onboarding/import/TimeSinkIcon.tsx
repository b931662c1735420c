// A time sink's picture: its own icon, else its brand's tile, else a letter tile.

import type { AppIconResult, FaviconResult } from '../../../api';
import { BrandIcon, brandForDomain, brandKeyForName } from '../../../components/BrandIcon';
import { hashTile, sinkImage, type TimeSink } from './rows';

import './TimeSinkIcon.css';

export interface TimeSinkIconProps {
  sink: TimeSink;
  favicons: ReadonlyMap<string, FaviconResult>;
  appIcons: ReadonlyMap<string, AppIconResult>;
}

const SIZE = 28;

export function TimeSinkIcon({ sink, favicons, appIcons }: TimeSinkIconProps) {
  const image = sinkImage(sink, favicons, appIcons);
  if (image) {
    return <img className="time-sink-icon time-sink-icon--image" src={image} alt="" width={SIZE} height={SIZE} />;
  }

  const brand = sink.kind === 'site' ? brandForDomain(sink.label)?.key : brandKeyForName(sink.label);
  if (brand) {
    return (
      <span className="time-sink-icon" aria-hidden="true">
        <BrandIcon brand={brand} size={SIZE} />
      </span>
    );
  }

  const tile = hashTile(sink.label);
  return (
    <span className="time-sink-icon time-sink-icon--letter" style={{ background: tile.color }} aria-hidden="true">
      {tile.letter}
    </span>
  );
}
