// The desktop shell's extension operations the pages use. Each is a command
// named "plugin:<extension>|<operation>" sent over the same bridge.
import { errorText, invokeRaw } from "./bridge";
import type { UpdateInfo } from "./types";

const PERMISSIONS = "plugin:macos-permissions|";

/** Asks one permission check; a failed call is logged under `name` and counts as not granted. */
async function checkPermission(op: string, name: string): Promise<boolean> {
  try {
    return (await invokeRaw<boolean>(PERMISSIONS + op)) === true;
  } catch (e) {
    console.error(`${name} error:`, errorText(e));
    return false;
  }
}

/** Asks the system for a permission, then answers a fresh check of it; false when either call fails. */
async function requestPermission(request: string, check: string, name: string): Promise<boolean> {
  try {
    await invokeRaw<unknown>(PERMISSIONS + request); // its answer is not used: the fresh check decides
    return (await invokeRaw<boolean>(PERMISSIONS + check)) === true;
  } catch (e) {
    console.error(`${name} error:`, errorText(e));
    return false;
  }
}

export const checkAccessibilityPermission = () =>
  checkPermission("check_accessibility_permission", "checkAccessibilityPermission");
export const checkMicrophonePermission = () =>
  checkPermission("check_microphone_permission", "checkMicrophonePermission");
export const checkInputMonitoringPermission = () =>
  checkPermission("check_input_monitoring_permission", "checkInputMonitoringPermission");
export const requestAccessibilityPermission = () =>
  requestPermission("request_accessibility_permission", "check_accessibility_permission", "requestAccessibilityPermission");
export const requestMicrophonePermission = () =>
  requestPermission("request_microphone_permission", "check_microphone_permission", "requestMicrophonePermission");

/** Asks the self-updater for a newer version; null when there is none. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const update = await invokeRaw<UpdateInfo | null>("plugin:updater|check");
  return update ?? null;
}

/** Downloads, verifies and installs the update a check offered (no progress reporting). */
export function downloadAndInstallUpdate(update: UpdateInfo): Promise<null> {
  return invokeRaw<null>("plugin:updater|download_and_install", { rid: update.rid });
}

/** Restarts the application (after an installed update, the new version). */
export function restartApp(): Promise<null> {
  return invokeRaw<null>("plugin:process|restart");
}

/** Starts moving the calling window with the pointer (the header's drag region). */
export function startDragging(): Promise<null> {
  return invokeRaw<null>("plugin:window|start_dragging");
}

/** Opens an http(s), mailto or tel address in the desktop's default program. */
export function openUrl(url: string): Promise<null> {
  return invokeRaw<null>("plugin:opener|open_url", { url });
}
