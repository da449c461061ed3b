// The page's picture of the OS permissions dictation needs: checked at start-up,
// polled every 2 s while someone shows them, and the input-device list filled
// once the microphone is granted.
import {
  checkAccessibilityPermission,
  checkInputMonitoringPermission,
  checkMicrophonePermission,
  errorText,
  invoke,
} from "../../shell";
import { usePermissionStore, type PermissionState } from "./permissionStore";

export const POLL_INTERVAL_MS = 2000;

/** Runs the three checks at once; stores and answers their results. */
export async function checkPermissions(): Promise<PermissionState> {
  const [accessibility, microphone, inputMonitoring] = await Promise.all([
    checkAccessibilityPermission(),
    checkMicrophonePermission(),
    checkInputMonitoringPermission(),
  ]);
  const state = { accessibility, microphone, inputMonitoring };
  console.log("Permission check results:", JSON.stringify(state));
  usePermissionStore.setState({ permissions: state });
  return state;
}

/** A store whose changes may change whether the polling is wanted. */
interface Watched {
  subscribe(listener: () => void): () => void;
}

/**
 * Checks at once and then every 2 s while `wanted()` holds; stops when it no longer does and
 * starts again when it does, asking `wanted()` again at every change of a `watched` store.
 * Returns the stop.
 */
export function startPermissionPolling(wanted: () => boolean, watched: Watched[]): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const update = () => {
    const on = wanted();
    if (on && timer === undefined) {
      void checkPermissions();
      timer = setInterval(() => void checkPermissions(), POLL_INTERVAL_MS);
    } else if (!on && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
  update();
  const stops = watched.map((store) => store.subscribe(update));
  return () => {
    for (const stop of stops) stop();
    if (timer !== undefined) clearInterval(timer);
  };
}

/** Lists the input devices into the store; the caller logs a failure its own way. */
export async function loadInputDevices(): Promise<void> {
  usePermissionStore.setState({ inputDevices: await invoke("list_audio_devices") });
}

/**
 * Whenever the microphone is granted while the device list is empty, lists the devices
 * (once per such change, so an empty answer does not ask again at every poll).
 */
export function followMicrophoneForDevices(): () => void {
  const needsDevices = (s: ReturnType<typeof usePermissionStore.getState>) =>
    s.permissions.microphone && s.inputDevices.length === 0;
  const list = () => loadInputDevices().catch((e) => console.error(errorText(e)));
  if (needsDevices(usePermissionStore.getState())) void list();
  return usePermissionStore.subscribe((now, before) => {
    const changed = now.permissions.microphone !== before.permissions.microphone ||
      now.inputDevices.length !== before.inputDevices.length;
    if (changed && needsDevices(now)) void list();
  });
}
