// The desktop shell's extension operations the pages use. Each is a command
// named "plugin:<extension>|<operation>" sent over the same bridge.
import { invokeRaw } from "./bridge";
import type { UpdateInfo } from "./types";

/** A permission check whose call fails counts as not granted. */
async function permission(op: string): Promise<boolean> {
  try {
    return (await invokeRaw<boolean>(`plugin:macos-permissions|${op}`)) === true;
  } catch {
    return false;
  }
}

export const checkAccessibilityPermission = () => permission("check_accessibility_permission");
export const requestAccessibilityPermission = () => permission("request_accessibility_permission");
export const checkMicrophonePermission = () => permission("check_microphone_permission");
export const requestMicrophonePermission = () => permission("request_microphone_permission");
export const checkInputMonitoringPermission = () => permission("check_input_monitoring_permission");

/** Asks the self-updater for a newer version; null when there is none. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const update = await invokeRaw<UpdateInfo | null>("plugin:updater|check");
  return update ?? null;
}

/** Downloads, verifies and installs the offered update (no progress reporting). */
export function downloadAndInstallUpdate(): Promise<null> {
  return invokeRaw<null>("plugin:updater|download_and_install");
}

/** Restarts the application (after an installed update). */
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
