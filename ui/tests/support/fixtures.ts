// Records as the backend sends them, for answer tables.
import type { PromptRecord, ShortcutRecord, TranscriptionRecord, VocabularyRecord } from "../../src/shell";

export const shortcut = (id: number, shortcut_str: string, mode = "transcribe"): ShortcutRecord =>
  ({ id, shortcut_str, mode, created_at: 1_700_000_000_000 + id });

export const word = (id: number, w: string): VocabularyRecord => ({ id, word: w, created_at: 1_700_000_000_000 + id });

export const prompt = (id: number, title: string, extra: Partial<PromptRecord> = {}): PromptRecord => ({
  id, title, content: `${title} content`, tags: "[]", pinned: false,
  created_at: 1_700_000_000_000 + id, updated_at: 1_700_000_000_000 + id, ...extra,
});

export const transcription = (id: string, text: string, extra: Partial<TranscriptionRecord> = {}): TranscriptionRecord => ({
  id, text, timestamp: 1_700_000_000_000, duration: 2000, created_at: 1_700_000_000_000, mode: "transcribe", ...extra,
});
