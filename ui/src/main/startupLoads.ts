// The loads that fill the stores when the main window starts, one after the
// other; a failed load of the first seven ends the sequence.
import { errorText, invoke, type SoundInfo } from "../shell";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { useRecordingStore } from "../stores/recordingStore";
import { useSettingsStore } from "../stores/settingsStore";

export type SoundOptions = Record<"start" | "success" | "processing", SoundInfo[]>;

/** Runs after the provider settings load (permission check, onboarding gate, shortcuts, devices). */
export type AfterLoads = () => Promise<void>;

export async function runStartupLoads(after?: AfterLoads, onSoundOptions?: (o: SoundOptions) => void): Promise<void> {
  const settings = useSettingsStore.getState();
  const frame = useMainWindowStore.getState();
  try {
    settings.setModelDownloaded(await invoke("is_model_downloaded"));
    settings.setGlobalShortcuts(await invoke("get_shortcuts"));
    settings.setLlmModelDownloaded(await invoke("is_llm_model_downloaded"));
    frame.setLlmModelSize(await invoke("get_llm_model_size"));
    useRecordingStore.getState().setHistory(await invoke("get_transcription_history"));
    settings.setVocabulary(await invoke("get_vocabulary"));
    settings.setPrompts(await invoke("get_prompts"));
  } catch (e) {
    console.error("Failed to initialize:", errorText(e));
    return;
  }
  try {
    const [start, success, processing] = await Promise.all(
      (["start", "success", "processing"] as const).map((category) => invoke("get_sound_options", { category })),
    );
    onSoundOptions?.({ start, success, processing });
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
