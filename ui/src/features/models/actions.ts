// Downloading the speech model and the local cleanup model, and following
// their progress events.
import { errorText, invoke } from "../../shell";
import { useSettingsStore } from "../../stores/settingsStore";
import { useModelStore } from "./modelStore";

export function setLlmModelSize(llmModelSize: string): void {
  useModelStore.setState({ llmModelSize });
}

/** Downloads the English speech model unless it is present or already downloading. */
export async function downloadSpeechModel(): Promise<void> {
  if (useSettingsStore.getState().modelDownloaded || useModelStore.getState().modelDownloading) return;
  useModelStore.setState({ modelDownloading: true, modelError: null });
  try {
    await invoke("download_model");
    useSettingsStore.getState().setModelDownloaded(true);
  } catch (e) {
    console.error("Failed to download model:", errorText(e));
    useModelStore.setState({ modelError: errorText(e) });
  } finally {
    useModelStore.setState({ modelDownloading: false });
  }
}

/**
 * Asks again whether the speech model is present: the page learns of a model only through its own
 * download and the progress events, so one put in place by hand, and found by a dictation, would be
 * offered for download for good. Called when a dictation ends.
 */
export async function recheckSpeechModel(): Promise<void> {
  if (useSettingsStore.getState().modelDownloaded) return;
  try {
    if (await invoke("is_model_downloaded")) useSettingsStore.getState().setModelDownloaded(true);
  } catch (e) {
    console.error("Failed to check the speech model:", errorText(e));
  }
}

/** Starts the local cleanup model's download unless it is present or already downloading. */
export function startLlmDownload(): void {
  const settings = useSettingsStore.getState();
  if (settings.llmModelDownloaded || useModelStore.getState().llmDownloading) return;
  useModelStore.setState({ llmDownloading: true, llmError: null });
  settings.setLlmDownloadProgress(0);
  invoke("download_llm_model").then(
    () => {
      useSettingsStore.getState().setLlmModelDownloaded(true);
      useModelStore.setState({ llmDownloading: false });
    },
    (e) => {
      console.error("Failed to download LLM:", errorText(e));
      useModelStore.setState({ llmDownloading: false, llmError: errorText(e) });
    },
  );
}

/**
 * Progress arrives once per downloaded chunk: the store changes only when the
 * whole percent does (or the download completes), so a chunk neither re-renders
 * the page nor touches storage.
 */
export function applyProgress(percentage: number, current: number, set: (p: number) => void, done: () => void): void {
  if (percentage >= 100) {
    set(percentage);
    done();
  } else if (Math.floor(percentage) !== Math.floor(current)) {
    set(percentage);
  }
}

/** "model-download-progress": the speech model's download. */
export function onModelDownloadProgress(percentage: number): void {
  const s = useSettingsStore.getState();
  applyProgress(percentage, s.downloadProgress, s.setDownloadProgress, () => s.setModelDownloaded(true));
}

/** "llm-model-download-progress": the local cleanup model's download. */
export function onLlmDownloadProgress(percentage: number): void {
  const s = useSettingsStore.getState();
  applyProgress(percentage, s.llmDownloadProgress, s.setLlmDownloadProgress, () => {
    s.setLlmModelDownloaded(true);
    useModelStore.setState({ llmDownloading: false });
  });
}
