import { BookOpen, Plus } from "lucide-react";
import { Button } from "../../components/Button";
import { Chip } from "../../components/Chip";
import { ErrorNote } from "../../components/ErrorNote";
import { TextField } from "../../components/TextField";
import { useSettingsStore } from "../../stores/settingsStore";
import { addWord, removeWord, setEntryText } from "./actions";
import { useVocabularyStore } from "./vocabularyStore";

/** Custom Vocabulary: the words passed to speech recognition as hints, added and removed here. */
export function VocabularyView() {
  const words = useSettingsStore((s) => s.vocabulary);
  const text = useVocabularyStore((s) => s.text);
  const error = useVocabularyStore((s) => s.error);
  return (
    <div data-testid="view-vocabulary" className="flex flex-col gap-3 px-4 py-3">
      <p className="text-xs leading-5 text-gray-500 dark:text-gray-400">
        Add names, jargon, or technical terms to improve speech recognition accuracy.
      </p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void addWord();
        }}
        className="flex gap-2"
      >
        <TextField
          variant="plain"
          data-testid="vocabulary-field"
          value={text}
          placeholder="Add a word or phrase..."
          onChange={(e) => setEntryText(e.target.value)}
          className="min-w-0 flex-1 px-2.5"
        />
        <Button
          variant="primary"
          type="submit"
          data-testid="vocabulary-add"
          aria-label="Add"
          disabled={text.trim() === ""}
          className="flex w-9 items-center justify-center rounded-lg disabled:cursor-not-allowed disabled:opacity-40"
        >
          <Plus size={16} />
        </Button>
      </form>
      {error !== null ? <ErrorNote testId="vocabulary-error" size="sm">{error}</ErrorNote> : null}
      {words.length === 0 ? (
        <div data-testid="vocabulary-empty" className="flex flex-col items-center gap-2 py-10 text-center">
          <BookOpen size={28} className="text-gray-300 dark:text-gray-600" />
          <p className="text-sm text-gray-500 dark:text-gray-400">No custom words yet</p>
        </div>
      ) : (
        <div className="flex flex-wrap gap-1.5">
          {words.map((w) => (
            <Chip
              key={w.id}
              variant="word"
              testId="vocabulary-chip"
              remove={{ label: `Remove ${w.word}`, onClick: () => void removeWord(w.id) }}
            >
              <span data-testid="vocabulary-word">{w.word}</span>
            </Chip>
          ))}
        </div>
      )}
    </div>
  );
}
