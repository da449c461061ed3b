import { Download, LoaderCircle } from "lucide-react";
import { ErrorNote } from "../../components/ErrorNote";
import { useSettingsStore } from "../../stores/settingsStore";
import { downloadSpeechModel } from "./actions";
import { useModelStore } from "./modelStore";

/**
 * The top of the sidebar while the speech model is missing: its download button or progress.
 * After a failed download the button is offered again with the failure's text under it.
 */
export function ModelDownloadBlock() {
  const downloaded = useSettingsStore((s) => s.modelDownloaded);
  const downloading = useModelStore((s) => s.modelDownloading);
  const error = useModelStore((s) => s.modelError);
  if (downloaded) return null;
  // One button, running or not, so a press from the keyboard keeps its focus (and ring); a press
  // while it runs asks nothing.
  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        data-testid="model-block"
        aria-disabled={downloading ? "true" : undefined}
        onClick={() => void downloadSpeechModel()}
        className={downloading
          ? "flex w-full cursor-default items-center gap-2 rounded-lg px-2 py-1.5 text-xs font-medium text-gray-600 dark:text-gray-400"
          : "flex w-full items-center justify-center gap-1.5 whitespace-nowrap rounded-lg bg-gray-900 px-2 py-1.5 text-xs font-semibold text-white hover:bg-gray-800 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-white"}
      >
        {downloading ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
        {downloading ? "Downloading Whisper..." : "Download Whisper (142 MB)"}
      </button>
      {error !== null && !downloading && <ErrorNote testId="model-error" size="sm">{`Download failed: ${error}`}</ErrorNote>}
    </div>
  );
}
