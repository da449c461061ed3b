// Clearing the history: the "Clear..." menu of the content header, the
// confirmation card and the deletion followed by a reload of the list.
import { errorText, invoke } from "../../../shell";
import { useHomeStore, type ClearRange } from "../../../stores/homeStore";
import { useRecordingStore } from "../../../stores/recordingStore";
import { Backdrop } from "../../ConfirmDialog";

const CHOICES: [ClearRange, string][] = [
  ["hour", "Last hour"],
  ["day", "Last 24 hours"],
  ["week", "Last 7 days"],
  ["all", "All history"],
];

const WHAT: Record<ClearRange, string> = {
  hour: "the last hour",
  day: "the last 24 hours",
  week: "the last 7 days",
  all: "all history",
};

/** How far back each range reaches, in ms ("all" clears everything). */
const RANGE_MS: Record<Exclude<ClearRange, "all">, number> = {
  hour: 3_600_000,
  day: 86_400_000,
  week: 604_800_000,
};

/** Deletes the range, then replaces the shown history with what the backend holds. */
export async function clearHistory(range: ClearRange): Promise<void> {
  try {
    if (range === "all") await invoke("clear_transcription_history");
    else await invoke("delete_history_since", { sinceTimestamp: Date.now() - RANGE_MS[range] });
  } catch (e) {
    console.error("Failed to delete history:", errorText(e));
    return;
  }
  try {
    useRecordingStore.getState().setHistory(await invoke("get_transcription_history"));
  } catch (e) {
    console.error("Failed to reload history:", errorText(e));
  }
}

/** The content header's drop-down, shown while there is history; it always rests on "Clear...". */
export function ClearMenu() {
  const hasHistory = useRecordingStore((s) => s.history.length > 0);
  if (!hasHistory) return null;
  return (
    <select
      data-testid="clear-menu"
      aria-label="Clear history"
      value=""
      onChange={(e) => {
        const choice = CHOICES.find(([range]) => range === e.target.value);
        if (choice) useHomeStore.getState().setPendingClear(choice[0]);
      }}
      className="rounded-md border border-gray-200 bg-white px-2 py-0.5 text-xs font-medium text-gray-600 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300"
    >
      <option value="">Clear...</option>
      {CHOICES.map(([range, label]) => <option key={range} value={range}>{label}</option>)}
    </select>
  );
}

/** The confirmation card while a clear is pending. */
export function ClearDialog() {
  const pending = useHomeStore((s) => s.pendingClear);
  if (!pending) return null;
  const { setPendingClear } = useHomeStore.getState();
  return (
    <Backdrop testId="clear-dialog">
      <div role="dialog" aria-modal="true" aria-label="Clear history">
        <p className="mb-4 text-sm leading-5 text-gray-700 dark:text-gray-300">{`Clear ${WHAT[pending]}? This can't be undone.`}</p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={() => setPendingClear(null)}
            className="rounded-lg px-3 py-1.5 text-sm font-semibold text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
          >
            Cancel
          </button>
          <button
            type="button"
            onClick={() => {
              setPendingClear(null);
              void clearHistory(pending);
            }}
            className="rounded-lg bg-red-500 px-3 py-1.5 text-sm font-semibold text-white hover:bg-red-600 dark:text-gray-900 dark:hover:bg-red-400"
          >
            Clear
          </button>
        </div>
      </div>
    </Backdrop>
  );
}
