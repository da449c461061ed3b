// The Custom Vocabulary view's entry field and why the last change failed.
// They belong to the page, not to the view, so a typed word survives switching
// views.
import { create } from "zustand";

export interface VocabularyState {
  text: string;
  /** Why the last add or removal failed; null once one works. */
  error: string | null;
}

export const useVocabularyStore = create<VocabularyState>()(() => ({ text: "", error: null }));
