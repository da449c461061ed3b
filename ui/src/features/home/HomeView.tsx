// The Home view: recording feedback while a dictation runs, otherwise the
// history grouped by day or, with no history, how to start one; above them,
// why the last change asked here failed.
import { Mic } from "lucide-react";
import { formatShortcut } from "../../lib/formatShortcut";
import { useRecordingStore } from "../../stores/recordingStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { ErrorNote } from "../../components/ErrorNote";
import { doesNotWork, noShortcutWorks, problemOf, useShortcutProblemsStore } from "../shortcuts/problemsStore";
import { ClearDialog } from "./ClearHistory";
import { useHomeStore } from "./homeStore";
import { HistoryList } from "./HistoryList";
import { LevelMeter } from "./LevelMeter";
import { ProcessingIndicator } from "./ProcessingIndicator";

/** The shortcut named when nothing is stored. */
const DEFAULT_SHORTCUT = "F6";

function EmptyState() {
  const shortcuts = useSettingsStore((s) => s.globalShortcuts);
  const problems = useShortcutProblemsStore();
  // The first shortcut that works; when none does, why the first one does not.
  const shortcut = shortcuts.find((r) => problemOf(problems, r.id) === null)?.shortcut_str ?? DEFAULT_SHORTCUT;
  const broken = noShortcutWorks(problems, shortcuts);
  const error = useRecordingStore((s) => (s.status === "error" ? s.errorMessage : null));
  return (
    <div data-testid="empty-state" className="flex h-full min-h-[200px] flex-col items-center justify-center px-6 text-center">
      <Mic size={48} className="text-gray-200 dark:text-gray-700" />
      <p className="mt-3 text-sm text-gray-700 dark:text-gray-300">No transcriptions yet</p>
      {broken === null ? (
        <p data-testid="empty-hint" className="mt-1 text-xs text-gray-500 dark:text-gray-400">
          {`Hold ${formatShortcut(shortcut)} to record`}
        </p>
      ) : (
        <div className="mt-2 max-w-sm">
          <ErrorNote testId="shortcut-problem-hint" size="sm">
            {`${doesNotWork(broken.shortcut_str, broken.reason)}. Choose another key in Shortcuts.`}
          </ErrorNote>
        </div>
      )}
      {error !== null ? <p data-testid="home-error" className="mt-4 text-sm break-words text-orange-500">{error}</p> : null}
    </div>
  );
}

/** Why the last clear or save to the prompt bank failed, above the list it was asked from. */
function HomeError() {
  const error = useHomeStore((s) => s.error);
  if (error === null) return null;
  return (
    <div className="shrink-0 px-4 py-2">
      <ErrorNote testId="home-action-error" size="sm">{error}</ErrorNote>
    </div>
  );
}

export function HomeView() {
  const status = useRecordingStore((s) => s.status);
  const mode = useRecordingStore((s) => s.mode);
  const hasHistory = useRecordingStore((s) => s.history.length > 0);
  let body;
  if (status === "recording") body = <LevelMeter />;
  else if (status === "processing") body = <ProcessingIndicator key={mode} mode={mode} />;
  else if (hasHistory) body = <HistoryList />;
  else body = <EmptyState />;
  return (
    <div data-testid="view-home" className="flex h-full flex-col">
      <HomeError />
      <div className="min-h-0 flex-1">{body}</div>
      <ClearDialog />
    </div>
  );
}
