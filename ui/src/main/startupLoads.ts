// The loads that fill the stores when the main window starts, one after the
// other. A failed load is logged and shown, and the rest still run: one failed
// load must not leave the other lists empty or every hotkey unregistered.
import { errorText, invoke } from "../shell";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { useRecordingStore } from "../stores/recordingStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useStartupStore, type SoundOptions } from "../stores/startupStore";

export type { SoundOptions } from "../stores/startupStore";

/** Runs after the provider settings load (permission check, onboarding gate, shortcuts, devices). */
export type AfterLoads = () => Promise<void>;

/** Logs and shows a failed start-up step ("Failed to initialize:"). */
export function initializeFailed(e: unknown): void {
  const text = errorText(e);
  console.error("Failed to initialize:", text);
  useStartupStore.getState().setLoadError(text);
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
  onSoundOptions: (o: SoundOptions) => void = (o) => useStartupStore.getState().setSoundOptions(o),
): Promise<void> {
  const settings = useSettingsStore.getState();
  const frame = useMainWindowStore.getState();
  await load(() => invoke("is_model_downloaded"), settings.setModelDownloaded);
  await load(() => invoke("get_shortcuts"), settings.setGlobalShortcuts);
  await load(() => invoke("is_llm_model_downloaded"), settings.setLlmModelDownloaded);
  await load(() => invoke("get_llm_model_size"), frame.setLlmModelSize);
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
  try {
    const c = await invoke("get_llm_provider_config");
    frame.setProviderSettings({ provider: c.provider, model: c.model, hasKey: c.has_key });
  } catch (e) {
    console.error("Failed to load LLM provider config:", errorText(e));
  }
  await after?.();
}
