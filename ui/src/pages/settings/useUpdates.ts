// The installed version, the update check and the install with its download progress.

import { useEffect, useRef, useState } from 'react';

import {
  apiErrorToMessage,
  checkForUpdate,
  getAppVersion,
  installUpdate,
  onUpdateProgress,
  openUrl,
  type UpdateCheck,
  type UpdateProgress,
} from '../../api';
import { useAppEvent } from '../../hooks/useAppEvent';
import { toast } from '../../stores/toasts';
import {
  CHECK_FAILED_BODY,
  INSTALL_RETURNED_BODY,
  UP_TO_DATE,
  WEB_SITE_URL,
  updateAvailableBody,
} from './values';

export interface Updates {
  appVersion: string | null;
  updateCheck: UpdateCheck | null;
  checking: boolean;
  installing: boolean;
  updateProgress: UpdateProgress | null;
  check(): Promise<void>;
  install(): Promise<void>;
}

export function useUpdates(): Updates {
  const [appVersion, setAppVersion] = useState<string | null>(null);
  const [updateCheck, setUpdateCheck] = useState<UpdateCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [updateProgress, setUpdateProgress] = useState<UpdateProgress | null>(null);
  // Guards against a second click landing before the disabled button is drawn.
  const busy = useRef({ checking: false, installing: false });

  useEffect(() => {
    let alive = true;
    getAppVersion().then(
      (version) => {
        if (alive && typeof version === 'string' && version !== '') setAppVersion(version);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  useAppEvent(onUpdateProgress, setUpdateProgress);

  const check = async () => {
    if (busy.current.checking || busy.current.installing) return;
    busy.current.checking = true;
    setChecking(true);
    try {
      const answer = await checkForUpdate();
      if (!answer) throw new Error('no answer from the update check');
      setUpdateCheck(answer);
      if (answer.available) toast.success('Update available', updateAvailableBody(answer));
      else toast.info(answer.message || UP_TO_DATE);
    } catch {
      toast.error('Could not check for updates', CHECK_FAILED_BODY);
      openUrl(WEB_SITE_URL).catch(() => {});
    } finally {
      busy.current.checking = false;
      setChecking(false);
    }
  };

  const install = async () => {
    if (busy.current.installing) return;
    busy.current.installing = true;
    setInstalling(true);
    setUpdateProgress(null);
    try {
      await installUpdate();
      // A successful install replaces the program and never comes back here.
      toast.error('Update failed', INSTALL_RETURNED_BODY);
    } catch (error) {
      toast.error('Update failed', apiErrorToMessage(error));
    } finally {
      busy.current.installing = false;
      setInstalling(false);
    }
  };

  return { appVersion, updateCheck, checking, installing, updateProgress, check, install };
}
