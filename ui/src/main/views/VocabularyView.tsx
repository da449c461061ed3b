import { BookOpen, Plus, X } from "lucide-react";
import type { FormEvent } from "react";
import { create } from "zustand";
import { errorText, invoke } from "../../shell";
import { useSettingsStore } from "../../stores/settingsStore";

/** The entry field's text; it belongs to the page, so it survives switching views. */
const useEntryField = create<{ text: string }>()(() => ({ text: "" }));

async function addWord(event: FormEvent): Promise<void> {
  event.preventDefault();
  const word = useEntryField.getState().text.trim();
  if (word === "") return;
  try {
    const record = await invoke("add_vocabulary_word", { word });
    useSettingsStore.getState().addVocabularyItem(record);
    useEntryField.setState({ text: "" });
  } catch (e) {
    console.error("Failed to add vocabulary word:", errorText(e));
  }
}

async function removeWord(id: number): Promise<void> {
  try {
    await invoke("remove_vocabulary_word", { id });
    useSettingsStore.getState().removeVocabularyItem(id);
  } catch (e) {
    console.error("Failed to remove vocabulary word:", errorText(e));
  }
}

/** Custom Vocabulary: the words passed to speech recognition as hints, added and removed here. */
export function VocabularyView() {
  const words = useSettingsStore((s) => s.vocabulary);
  const text = useEntryField((s) => s.text);
  return (
    <div data-testid="view-vocabulary" className="flex flex-col gap-3 px-4 py-3">
      <p className="text-xs leading-5 text-gray-500 dark:text-gray-400">
        Add names, jargon, or technical terms to improve speech recognition accuracy.
      </p>
      <form onSubmit={(e) => void addWord(e)} className="flex gap-2">
        <input
          data-testid="vocabulary-field"
          value={text}
          placeholder="Add a word or phrase..."
          onChange={(e) => useEntryField.setState({ text: e.target.value })}
          className="min-w-0 flex-1 rounded-lg border border-gray-200 bg-transparent px-2.5 py-1.5 text-sm text-gray-900 outline-none placeholder:text-gray-400 focus:border-purple-400 dark:border-gray-700 dark:text-gray-100 dark:placeholder:text-gray-500"
        />
        <button
          type="submit"
          data-testid="vocabulary-add"
          aria-label="Add"
          disabled={text.trim() === ""}
          className="flex w-9 items-center justify-center rounded-lg bg-purple-500 text-white hover:bg-purple-400 disabled:cursor-not-allowed disabled:opacity-40"
        >
          <Plus size={16} />
        </button>
      </form>
      {words.length === 0 ? (
        <div data-testid="vocabulary-empty" className="flex flex-col items-center gap-2 py-10 text-center">
          <BookOpen size={28} className="text-gray-300 dark:text-gray-600" />
          <p className="text-sm text-gray-500 dark:text-gray-400">No custom words yet</p>
        </div>
      ) : (
        <div className="flex flex-wrap gap-1.5">
          {words.map((w) => (
            <span
              key={w.id}
              data-testid="vocabulary-chip"
              className="flex items-center gap-1 rounded-full bg-gray-100 py-0.5 pl-2.5 pr-1 text-sm text-gray-800 dark:bg-gray-800 dark:text-gray-200"
            >
              <span data-testid="vocabulary-word">{w.word}</span>
              <button
                type="button"
                aria-label={`Remove ${w.word}`}
                onClick={() => void removeWord(w.id)}
                className="rounded-full p-0.5 text-gray-400 hover:bg-gray-200 hover:text-gray-700 dark:text-gray-500 dark:hover:bg-gray-700 dark:hover:text-gray-200"
              >
                <X size={12} />
              </button>
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
