// The desktop shell's extension operations the pages use. Each is a command
// named "plugin:<extension>|<operation>" sent over the same bridge.
import { errorText, invokeRaw } from "./bridge";
import type { OperationArgs, OperationName, OperationResult } from "./commands";
import type { UpdateInfo } from "./types";

type ArgsParam<K extends OperationName> =
  OperationArgs<K> extends Record<string, never> ? [args?: OperationArgs<K>] : [args: OperationArgs<K>];

function operation<K extends OperationName>(op: K, ...args: ArgsParam<K>): Promise<OperationResult<K>> {
  return invokeRaw<OperationResult<K>>(op, (args[0] ?? {}) as Record<string, unknown>);
}

type PermissionCheck = Extract<OperationName, `plugin:macos-permissions|check_${string}`>;
type PermissionRequest = Extract<OperationName, `plugin:macos-permissions|request_${string}`>;

/** Asks one permission check; a failed call is logged under `name` and counts as not granted. */
async function checkPermission(op: PermissionCheck, name: string): Promise<boolean> {
  try {
    return (await operation(op)) === true;
  } catch (e) {
    console.error(`${name} error:`, errorText(e));
    return false;
  }
}

/** Asks the system for a permission, then answers a fresh check of it; false when either call fails. */
async function requestPermission(request: PermissionRequest, check: PermissionCheck, name: string): Promise<boolean> {
  try {
    await operation(request); // its answer is not used: the fresh check decides
    return (await operation(check)) === true;
  } catch (e) {
    console.error(`${name} error:`, errorText(e));
    return false;
  }
}

const ACCESSIBILITY = "plugin:macos-permissions|check_accessibility_permission";
const MICROPHONE = "plugin:macos-permissions|check_microphone_permission";

export const checkAccessibilityPermission = () => checkPermission(ACCESSIBILITY, "checkAccessibilityPermission");
export const checkMicrophonePermission = () => checkPermission(MICROPHONE, "checkMicrophonePermission");
export const checkInputMonitoringPermission = () =>
  checkPermission("plugin:macos-permissions|check_input_monitoring_permission", "checkInputMonitoringPermission");
export const requestAccessibilityPermission = () =>
  requestPermission("plugin:macos-permissions|request_accessibility_permission", ACCESSIBILITY, "requestAccessibilityPermission");
export const requestMicrophonePermission = () =>
  requestPermission("plugin:macos-permissions|request_microphone_permission", MICROPHONE, "requestMicrophonePermission");

/** Asks the self-updater for a newer version; null when there is none. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const update = await operation("plugin:updater|check");
  return update ?? null;
}

/** Downloads, verifies and installs the update a check offered (no progress reporting). */
export function downloadAndInstallUpdate(update: UpdateInfo): Promise<null> {
  return operation("plugin:updater|download_and_install", { rid: update.rid });
}

/** Restarts the application (after an installed update, the new version). */
export function restartApp(): Promise<null> {
  return operation("plugin:process|restart");
}

/** Starts moving the calling window with the pointer (the header's drag region). */
export function startDragging(): Promise<null> {
  return operation("plugin:window|start_dragging");
}

/** Opens an http(s), mailto or tel address in the desktop's default program. */
export function openUrl(url: string): Promise<null> {
  return operation("plugin:opener|open_url", { url });
}
