// The main window's start-up: the loads that fill the stores, one after the
// other, then the onboarding gate; and the steps that run beside them. A failed
// load is logged and shown, and the rest still run: one failed load must not
// leave the other lists empty or every hotkey unregistered.
import { errorText, invoke } from "../shell";
import { useRecordingStore } from "../stores/recordingStore";
import { useSettingsStore } from "../stores/settingsStore";
import { setLlmModelSize } from "../features/models/actions";
import { onboardingComplete, showOnboarding } from "../features/onboarding/actions";
import { useOnboardingStore } from "../features/onboarding/onboardingStore";
import {
  checkPermissions, followMicrophoneForDevices, loadInputDevices, startPermissionPolling,
} from "../features/permissions/actions";
import { loadProviderSettings } from "../features/settings/actions";
import { useSoundOptionsStore, type SoundOptions } from "../features/settings/settingsViewStore";
import { initGlobalShortcuts } from "../features/shortcuts/actions";
import { checkUpdateAtMount } from "../features/update/actions";
import { loadDatabaseNotice } from "./databaseNotice";
import { useMainWindowStore } from "./mainWindowStore";
import type { StartupStep } from "./mount";

/** Runs after the provider settings load (permission check, onboarding gate, shortcuts, devices). */
export type AfterLoads = () => Promise<void>;

/** Logs and shows a failed start-up step ("Failed to initialize:"). */
export function initializeFailed(e: unknown): void {
  const text = errorText(e);
  console.error("Failed to initialize:", text);
  useMainWindowStore.setState({ loadError: text });
}

async function load<T>(request: () => Promise<T>, apply: (value: T) => void): Promise<void> {
  try {
    apply(await request());
  } catch (e) {
    initializeFailed(e);
  }
}

export async function runStartupLoads(
  after?: AfterLoads,
  onSoundOptions: (o: SoundOptions) => void = (o) => useSoundOptionsStore.setState(o),
): Promise<void> {
  const settings = useSettingsStore.getState();
  await load(() => invoke("is_model_downloaded"), settings.setModelDownloaded);
  await load(() => invoke("get_shortcuts"), settings.setGlobalShortcuts);
  await load(() => invoke("is_llm_model_downloaded"), settings.setLlmModelDownloaded);
  await load(() => invoke("get_llm_model_size"), setLlmModelSize);
  await load(loadDatabaseNotice, () => {});
  await load(() => invoke("get_transcription_history"), useRecordingStore.getState().setHistory);
  await load(() => invoke("get_vocabulary"), settings.setVocabulary);
  await load(() => invoke("get_prompts"), settings.setPrompts);
  try {
    const [start, success, processing] = await Promise.all(
      (["start", "success", "processing"] as const).map((category) => invoke("get_sound_options", { category })),
    );
    onSoundOptions({ start, success, processing });
  } catch (e) {
    console.error("Failed to load sound options:", errorText(e));
  }
  await loadProviderSettings();
  await after?.();
}

/**
 * Shows onboarding when it was never finished or a needed permission is missing; otherwise
 * registers the global shortcuts and lists the input devices.
 */
export async function permissionGate(): Promise<void> {
  const permissions = await checkPermissions();
  if (!onboardingComplete() || !permissions.accessibility || !permissions.microphone) {
    showOnboarding();
    return;
  }
  await initGlobalShortcuts();
  await loadInputDevices().catch(initializeFailed);
}

/** The permissions are polled while onboarding is shown or the Settings view is open. */
function pollPermissionsWhileShown(): () => void {
  return startPermissionPolling(
    () => useOnboardingStore.getState().shown || useMainWindowStore.getState().view === "settings",
    [useOnboardingStore, useMainWindowStore],
  );
}

/**
 * Start-up work run at mount after the event subscriptions, in this order: permission polling,
 * update check, the loads followed by the onboarding gate, the device list after a microphone grant.
 */
export const STARTUP_STEPS: StartupStep[] = [
  pollPermissionsWhileShown,
  checkUpdateAtMount,
  () => void runStartupLoads(permissionGate),
  followMicrophoneForDevices,
];
