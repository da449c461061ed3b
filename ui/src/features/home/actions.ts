// What the Home view does: clears a range of the history after its
// confirmation, and saves a history entry to the prompt bank.
import { errorText, invoke } from "../../shell";
import { titleOf } from "../../lib/cutText";
import { useRecordingStore, type HistoryEntry } from "../../stores/recordingStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useHomeStore, type ClearRange } from "./homeStore";

/** How long the saved marker stays; it is then cleared, whichever entry it names. */
export const SAVED_MARK_MS = 1500;

/** How far back each range reaches, in ms ("all" clears everything). */
const RANGE_MS: Record<Exclude<ClearRange, "all">, number> = {
  hour: 3_600_000,
  day: 86_400_000,
  week: 604_800_000,
};

/** The content header's menu: asks to confirm clearing `range`. */
export function askClear(range: ClearRange): void {
  useHomeStore.setState({ pendingClear: range });
}

export function cancelClear(): void {
  useHomeStore.setState({ pendingClear: null });
}

/**
 * Deletes the range, then replaces the shown history with what the backend holds. A failed
 * deletion is shown in the view with the backend's reason.
 */
export async function clearHistory(range: ClearRange): Promise<void> {
  useHomeStore.setState({ error: null });
  try {
    if (range === "all") await invoke("clear_transcription_history");
    else await invoke("delete_history_since", { sinceTimestamp: Date.now() - RANGE_MS[range] });
  } catch (e) {
    console.error("Failed to delete history:", errorText(e));
    useHomeStore.setState({ error: `Could not clear the history: ${errorText(e)}` });
    return;
  }
  try {
    useRecordingStore.getState().setHistory(await invoke("get_transcription_history"));
  } catch (e) {
    console.error("Failed to reload history:", errorText(e));
  }
}

/** "Clear" in the confirmation: closes it and clears the pending range. */
export function confirmClear(): void {
  const range = useHomeStore.getState().pendingClear;
  if (!range) return;
  cancelClear();
  void clearHistory(range);
}

/** Saves the entry's text as a prompt and marks the entry saved; a failure is shown in the view. */
export async function saveToPromptBank(entry: HistoryEntry): Promise<void> {
  useHomeStore.setState({ error: null });
  try {
    const record = await invoke("add_prompt", { title: titleOf(entry.text), content: entry.text, tags: "[]" });
    useSettingsStore.getState().addPromptItem(record);
    useHomeStore.setState({ saved: entry.id });
    setTimeout(() => useHomeStore.setState({ saved: null }), SAVED_MARK_MS);
  } catch (e) {
    console.error("Failed to save to the prompt bank:", errorText(e));
    useHomeStore.setState({ error: `Could not save to the Prompt Bank: ${errorText(e)}` });
  }
}
