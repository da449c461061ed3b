import { Button } from "../components/Button";
import { ErrorNote } from "../components/ErrorNote";
import { GuardedSwitch, SwitchRow } from "../components/Switch";
import { useSettingsStore } from "../stores/settingsStore";
import { startLlmDownload } from "../features/models/actions";
import { useModelStore } from "../features/models/modelStore";
import { askConfirmation } from "./actions";

/**
 * "AI Cleanup": a switch once the local model is present, its progress while it downloads, else a
 * download button, with the last failure's text under it.
 */
export function LlmCleanupRow() {
  const downloaded = useSettingsStore((s) => s.llmModelDownloaded);
  const useLlmCleanup = useSettingsStore((s) => s.useLlmCleanup);
  // Whole percent only, so a progress tick within the same percent renders nothing.
  const percent = useSettingsStore((s) => Math.round(s.llmDownloadProgress));
  const downloading = useModelStore((s) => s.llmDownloading);
  const sizeLabel = useModelStore((s) => s.llmModelSize);
  const error = useModelStore((s) => s.llmError);

  let control;
  if (downloaded) {
    control = (
      <GuardedSwitch
        label="AI Cleanup"
        on={useLlmCleanup}
        onClass="bg-purple-500"
        turnOn={() => useSettingsStore.getState().setUseLlmCleanup(true)}
        onAskOff={() => askConfirmation("llm-cleanup")}
      />
    );
  } else if (downloading) {
    // The same button as the download's, so a press from the keyboard keeps its focus (and ring).
    control = (
      <Button variant="progress" data-testid="llm-progress" aria-disabled="true" onClick={startLlmDownload}
        className="rounded-md px-2 py-0.5 text-xs font-semibold">
        {`${percent}%`}
      </Button>
    );
  } else {
    control = (
      <Button
        variant="primary"
        data-testid="llm-download"
        onClick={startLlmDownload}
        className="rounded-md px-2 py-0.5 text-[11px] font-semibold"
      >
        {`Download (${sizeLabel})`}
      </Button>
    );
  }
  const failed = !downloaded && !downloading && error !== null;
  return (
    <>
      <SwitchRow label="AI Cleanup" testId="llm-cleanup-row">{control}</SwitchRow>
      {failed && <ErrorNote testId="llm-error" size="sm">{`Download failed: ${error}`}</ErrorNote>}
    </>
  );
}
