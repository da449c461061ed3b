// What the Settings view does, and the pushes that keep the backend's
// recording, sound and input-device settings in step with SettingsStore.
// The cloud provider's API key is passed through, never kept: it lives only in
// the view's field while it is typed.
import { errorText, invoke, type LlmConfigResponse } from "../../shell";
import { useSettingsStore, type SettingsState } from "../../stores/settingsStore";
import { checkPermissions } from "../permissions/actions";
import { MODEL_PRESETS } from "./options";
import { usePaneErrorStore, useProfileStore, useProviderStore, type SoundCategory } from "./settingsViewStore";

/** How long after opening a settings pane the permissions are checked again. */
const RECHECK_AFTER_MS = 1000;

// --- Pushes of the stored settings ---

export function recordingArgs(s: SettingsState) {
  return {
    useClipboardFallback: s.useClipboardFallback,
    useLlmCleanup: s.useLlmCleanup,
    llmPreset: s.llmPreset,
    llmLocale: s.llmLocale,
    whisperLanguage: s.whisperLanguage,
  };
}

export function soundArgs(s: SettingsState) {
  return {
    startSound: s.startSound,
    startEnabled: s.startSoundEnabled,
    startVolume: s.startVolume,
    successSound: s.successSound,
    successEnabled: s.successSoundEnabled,
    successVolume: s.successVolume,
    processingSound: s.processingSound,
    processingEnabled: s.processingSoundEnabled,
    processingVolume: s.processingVolume,
  };
}

export function pushRecordingConfig(s: SettingsState): void {
  // Not awaited; the backend keeps its previous settings until a push succeeds.
  invoke("configure_recording", recordingArgs(s)).catch(() => {});
}

export function pushSoundConfig(s: SettingsState): void {
  invoke("set_sound_config", soundArgs(s)).catch((e) => console.error("Failed to set sound config:", errorText(e)));
}

export function pushAudioDevice(deviceName: string | null): void {
  invoke("set_audio_device", { deviceName }).catch(() => {});
}

// --- Loads ---

/**
 * The provider as last stored, whether a key is saved for it (a key belongs to its provider alone), and why
 * that key could not be read.
 */
let stored: { provider: string; hasKey: boolean; keyError: string | null } = {
  provider: "local",
  hasKey: false,
  keyError: null,
};

function setProvider(c: LlmConfigResponse): void {
  stored = { provider: c.provider, hasKey: c.has_key, keyError: c.key_error ?? null };
  useProviderStore.setState({ provider: c.provider, model: c.model, hasKey: c.has_key, keyError: stored.keyError });
}

/** The start-up load of the provider settings (the sidebar's badge shows them). */
export async function loadProviderSettings(): Promise<void> {
  try {
    setProvider(await invoke("get_llm_provider_config"));
  } catch (e) {
    console.error("Failed to load LLM provider config:", errorText(e));
  }
}

/** First opening of Settings: loads the writing profile and the provider settings, both at once. */
export function loadSettingsData(): void {
  if (useProfileStore.getState().loaded) return;
  invoke("get_user_profile").then(
    (text) => useProfileStore.setState({ text: text ?? "", saved: text ?? "", loaded: true }),
    (e) => console.error(errorText(e)),
  );
  invoke("get_llm_provider_config").then(setProvider, (e) => console.error(errorText(e)));
}

// --- Audio input and sounds ---

/** The input-device list's choice: "" is the system default (stored as null). */
export function chooseDevice(value: string): void {
  const name = value === "" ? null : value;
  useSettingsStore.getState().setSelectedDevice(name);
  pushAudioDevice(name);
}

export function previewSound(category: SoundCategory, soundId: string): void {
  invoke("preview_sound", { category, soundId }).catch(() => {});
}

export function stopPreviewSound(): void {
  invoke("stop_preview_sound").catch(() => {});
}

// --- Permissions panes ---

// A pane that did not open says why under the rows, with what to do instead.

export function openAccessibilityPane(): void {
  usePaneErrorStore.setState({ error: null });
  invoke("open_accessibility_settings").catch((e) => {
    console.error("Failed to open accessibility settings:", errorText(e));
    usePaneErrorStore.setState({ error: `Could not open the accessibility settings: ${errorText(e)}` });
  });
  setTimeout(() => void checkPermissions(), RECHECK_AFTER_MS);
}

export function openMicrophonePane(): void {
  usePaneErrorStore.setState({ error: null });
  invoke("open_microphone_settings").then(
    () => setTimeout(() => void checkPermissions(), RECHECK_AFTER_MS),
    (e) => {
      console.error(errorText(e));
      usePaneErrorStore.setState({
        error: `Could not open the sound settings: ${errorText(e)}. Choose the microphone under Audio Input below.`,
      });
    },
  );
}

// --- Cloud provider ---

/** Chooses a provider with its preset model; "Local" also clears the stored cloud provider. */
export function chooseProvider(provider: string): void {
  const local = provider === "local";
  const same = !local && provider === stored.provider;
  useProviderStore.setState({
    provider,
    model: MODEL_PRESETS[provider] ?? "",
    hasKey: same && stored.hasKey,
    keyError: same ? stored.keyError : null,
  });
  if (!local) return;
  stored = { provider: "local", hasKey: false, keyError: null };  // clearing removes every saved key
  invoke("clear_llm_provider").catch((e) => console.error(errorText(e)));
}

export function chooseModel(model: string): void {
  useProviderStore.setState({ model });
}

/**
 * Stores the provider and model, with `apiKey` when one is typed (null keeps the key saved for that provider).
 * Answers null when stored, else the error text.
 */
export async function saveProvider(apiKey: string | null): Promise<string | null> {
  const { provider, model } = useProviderStore.getState();
  try {
    await invoke("set_llm_provider", { provider, apiKey, model: model ?? "" });
  } catch (e) {
    return errorText(e);
  }
  const same = provider === stored.provider;
  const hasKey = apiKey !== null || (same && stored.hasKey);
  // A new key was just written; without one, the saved key is as unreadable as before.
  const keyError = apiKey === null && same ? stored.keyError : null;
  stored = { provider, hasKey, keyError };
  useProviderStore.setState({ hasKey, keyError });
  return null;
}

/** Tests the provider with `apiKey` (null: the saved key). Answers null when it connects, else the error text. */
export async function testConnection(apiKey: string | null): Promise<string | null> {
  const { provider, model } = useProviderStore.getState();
  try {
    await invoke("test_llm_connection", { provider, apiKey, model: model ?? "" });
    return null;
  } catch (e) {
    return errorText(e);
  }
}

// --- Writing profile ---

export function editProfile(text: string): void {
  useProfileStore.setState({ text });
}

export function saveProfile(): void {
  const text = useProfileStore.getState().text;
  invoke("update_user_profile", { text }).then(
    () => useProfileStore.setState({ saved: text }),
    (e) => console.error("Failed to save profile:", errorText(e)),
  );
}

export function regenerateProfile(): void {
  invoke("regenerate_user_profile").then(
    (answer) => useProfileStore.setState({ text: answer ?? "", saved: answer ?? "" }),
    (e) => console.error("Failed to regenerate profile:", errorText(e)),
  );
}

export function clearProfile(): void {
  invoke("clear_user_profile").then(
    () => useProfileStore.setState({ text: "", saved: "" }),
    (e) => console.error("Failed to clear profile:", errorText(e)),
  );
}
