// What the page shows about the store: its notice (a damaged database set
// aside, or one that could not be repaired) and whether it is only read. Asked
// at start-up, and again each time the store adds a notice while running
// ("database-notice"); a repair carries the store into a new file, so the
// views' lists are then loaded again from it.
import { errorText, invoke } from "../shell";
import { useRecordingStore } from "../stores/recordingStore";
import { useSettingsStore } from "../stores/settingsStore";
import { chooseStats } from "../features/stats/actions";
import { useMainWindowStore } from "./mainWindowStore";

/** Asks for the store's notice and, when there is one, whether the store is only read. */
export async function loadDatabaseNotice(): Promise<void> {
  const notice = await invoke("get_database_notice");
  useMainWindowStore.setState({ notice });
  if (notice === null) return;
  const { readOnly } = await invoke("get_database_state");
  useMainWindowStore.setState({ readOnly });
}

async function reload<T>(what: string, request: () => Promise<T>, apply: (value: T) => void): Promise<void> {
  try {
    apply(await request());
  } catch (e) {
    console.error(`Failed to reload ${what}:`, errorText(e));
  }
}

/** "database-notice": shows the notice, then shows the history, words, prompts and figures the store holds now. */
export async function onDatabaseNotice(): Promise<void> {
  await reload("the database notice", loadDatabaseNotice, () => {});
  await reload("history", () => invoke("get_transcription_history"), useRecordingStore.getState().setHistory);
  await reload("vocabulary", () => invoke("get_vocabulary"), useSettingsStore.getState().setVocabulary);
  await reload("prompts", () => invoke("get_prompts"), useSettingsStore.getState().setPrompts);
  chooseStats();
}
