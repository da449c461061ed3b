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
  if (downloading) {
    return (
      <div data-testid="model-block" className="flex items-center gap-2 px-2 py-1.5 text-xs font-medium text-gray-600 dark:text-gray-400">
        <LoaderCircle size={14} className="animate-spin" />
        Downloading Whisper...
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        data-testid="model-block"
        onClick={() => void downloadSpeechModel()}
        className="flex w-full items-center justify-center gap-1.5 whitespace-nowrap rounded-lg bg-gray-900 px-2 py-1.5 text-xs font-semibold text-white hover:bg-gray-800 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-white"
      >
        <Download size={14} />
        Download Whisper (142 MB)
      </button>
      {error !== null && <ErrorNote testId="model-error" size="sm">{`Download failed: ${error}`}</ErrorNote>}
    </div>
  );
}
