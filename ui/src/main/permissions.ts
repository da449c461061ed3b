// The page's picture of the OS permissions dictation needs: checked at start-up,
// polled every 2 s while onboarding is shown or the Settings view is open, and
// the input-device list filled once the microphone is granted.
import {
  checkAccessibilityPermission,
  checkInputMonitoringPermission,
  checkMicrophonePermission,
  errorText,
  invoke,
} from "../shell";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { useStartupStore, type PermissionState } from "../stores/startupStore";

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
  useStartupStore.getState().setPermissions(state);
  return state;
}

function pollingWanted(): boolean {
  return useStartupStore.getState().onboardingShown || useMainWindowStore.getState().view === "settings";
}

/**
 * Checks at once and then every 2 s while onboarding is shown or the current view is
 * "settings"; stops when neither holds and starts again when one does. Returns the stop.
 */
export function startPermissionPolling(): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const update = () => {
    const wanted = pollingWanted();
    if (wanted && timer === undefined) {
      void checkPermissions();
      timer = setInterval(() => void checkPermissions(), POLL_INTERVAL_MS);
    } else if (!wanted && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
  update();
  const stops = [useStartupStore.subscribe(update), useMainWindowStore.subscribe(update)];
  return () => {
    for (const stop of stops) stop();
    if (timer !== undefined) clearInterval(timer);
  };
}

/** Lists the input devices into the store; the caller logs a failure its own way. */
export async function loadInputDevices(): Promise<void> {
  useStartupStore.getState().setInputDevices(await invoke("list_audio_devices"));
}

/**
 * Whenever the microphone is granted while the device list is empty, lists the devices
 * (once per such change, so an empty answer does not ask again at every poll).
 */
export function followMicrophoneForDevices(): () => void {
  const needsDevices = (s: ReturnType<typeof useStartupStore.getState>) =>
    s.permissions.microphone && s.inputDevices.length === 0;
  const list = () => loadInputDevices().catch((e) => console.error(errorText(e)));
  if (needsDevices(useStartupStore.getState())) void list();
  return useStartupStore.subscribe((now, before) => {
    const changed = now.permissions.microphone !== before.permissions.microphone ||
      now.inputDevices.length !== before.inputDevices.length;
    if (changed && needsDevices(now)) void list();
  });
}
