import { errorText, invoke } from "../shell";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { useSettingsStore } from "../stores/settingsStore";
import { GuardedSwitch, SwitchRow } from "./Switch";

/** Starts the local cleanup model's download unless it is present or already downloading. */
export function startLlmDownload(): void {
  const settings = useSettingsStore.getState();
  const frame = useMainWindowStore.getState();
  if (settings.llmModelDownloaded || frame.llmDownloading) return;
  frame.setLlmDownloading(true);
  settings.setLlmDownloadProgress(0);
  invoke("download_llm_model").then(
    () => {
      useSettingsStore.getState().setLlmModelDownloaded(true);
      useMainWindowStore.getState().setLlmDownloading(false);
    },
    (e) => {
      console.error("Failed to download LLM:", errorText(e));
      useMainWindowStore.getState().setLlmDownloading(false);
    },
  );
}

/** "AI Cleanup": a switch once the local model is present, its progress while it downloads, else a download button. */
export function LlmCleanupRow() {
  const downloaded = useSettingsStore((s) => s.llmModelDownloaded);
  const useLlmCleanup = useSettingsStore((s) => s.useLlmCleanup);
  // Whole percent only, so a progress tick within the same percent renders nothing.
  const percent = useSettingsStore((s) => Math.round(s.llmDownloadProgress));
  const downloading = useMainWindowStore((s) => s.llmDownloading);
  const sizeLabel = useMainWindowStore((s) => s.llmModelSize);

  let control;
  if (downloaded) {
    control = (
      <GuardedSwitch
        label="AI Cleanup"
        on={useLlmCleanup}
        onClass="bg-purple-500"
        turnOn={() => useSettingsStore.getState().setUseLlmCleanup(true)}
        onAskOff={() => useMainWindowStore.getState().setConfirmation("llm-cleanup")}
      />
    );
  } else if (downloading) {
    control = <span data-testid="llm-progress" className="text-xs font-semibold text-purple-500">{percent}%</span>;
  } else {
    control = (
      <button
        type="button"
        data-testid="llm-download"
        onClick={startLlmDownload}
        className="rounded-md bg-purple-500 px-2 py-0.5 text-[11px] font-semibold text-white hover:bg-purple-400 dark:text-gray-900"
      >
        {`Download (${sizeLabel})`}
      </button>
    );
  }
  return <SwitchRow label="AI Cleanup" testId="llm-cleanup-row">{control}</SwitchRow>;
}
