// What onboarding does: remembers on this machine that it was finished, asks
// for the microphone, opens the accessibility settings, restarts the app, and
// "Get started" (registers the shortcuts, lists the devices, closes).
import { errorText, invoke, requestMicrophonePermission, restartApp } from "../../shell";
import { checkPermissions, loadInputDevices } from "../permissions/actions";
import { initGlobalShortcuts } from "../shortcuts/actions";
import { useOnboardingStore } from "./onboardingStore";

export const ONBOARDING_KEY = "quirn-onboarding-complete";

/** Whether the user finished onboarding on this machine: any non-empty stored text counts. */
export function onboardingComplete(): boolean {
  try {
    return (window.localStorage.getItem(ONBOARDING_KEY) ?? "") !== "";
  } catch {
    return false;
  }
}

function markOnboardingComplete(): void {
  try {
    window.localStorage.setItem(ONBOARDING_KEY, "true");
  } catch {
    // Storage refused: onboarding shows again at the next start, which is harmless.
  }
}

export function showOnboarding(): void {
  useOnboardingStore.setState({ shown: true });
}

/** "Grant Microphone Access": asks the system, then checks again. */
export async function grantMicrophone(): Promise<void> {
  try {
    await requestMicrophonePermission();
  } catch (e) {
    console.error("Microphone permission request failed:", errorText(e));
  }
  await checkPermissions();
}

/** "Open Accessibility Settings": opens the pane, then checks again. */
export async function openAccessibilitySettings(): Promise<void> {
  try {
    await invoke("open_accessibility_settings");
  } catch (e) {
    console.error("Failed to open accessibility settings:", errorText(e));
  }
  await checkPermissions();
}

export function restart(): void {
  restartApp().catch((e) => console.error("Failed to restart:", errorText(e)));
}

let finishing = false;

/** "Get started": remembers onboarding as finished, registers the shortcuts, lists the devices, closes. */
export async function finishOnboarding(): Promise<void> {
  if (finishing) return; // a second press while the first is finishing
  finishing = true;
  markOnboardingComplete();
  await initGlobalShortcuts();
  await loadInputDevices().catch((e) => console.error("Failed to load audio devices:", errorText(e)));
  useOnboardingStore.setState({ shown: false });
  finishing = false;
}
