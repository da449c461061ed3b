// What the Custom Vocabulary view does: adds the entry field's word and
// removes words.
import { errorText, invoke } from "../../shell";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVocabularyStore } from "./vocabularyStore";

export function setEntryText(text: string): void {
  useVocabularyStore.setState({ text });
}

/**
 * Adds the trimmed entry text (nothing when it is empty) and empties the field once it is stored;
 * a failure keeps the word in the field and says why under it.
 */
export async function addWord(): Promise<void> {
  const word = useVocabularyStore.getState().text.trim();
  if (word === "") return;
  useVocabularyStore.setState({ error: null });
  try {
    const record = await invoke("add_vocabulary_word", { word });
    useSettingsStore.getState().addVocabularyItem(record);
    useVocabularyStore.setState({ text: "" });
  } catch (e) {
    console.error("Failed to add vocabulary word:", errorText(e));
    useVocabularyStore.setState({ error: `Could not add the word: ${errorText(e)}` });
  }
}

export async function removeWord(id: number): Promise<void> {
  useVocabularyStore.setState({ error: null });
  try {
    await invoke("remove_vocabulary_word", { id });
    useSettingsStore.getState().removeVocabularyItem(id);
  } catch (e) {
    console.error("Failed to remove vocabulary word:", errorText(e));
    useVocabularyStore.setState({ error: `Could not remove the word: ${errorText(e)}` });
  }
}
