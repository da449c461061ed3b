// The Custom Vocabulary view's entry field. It belongs to the page, not to the
// view, so a typed word survives switching views.
import { create } from "zustand";

export const useVocabularyStore = create<{ text: string }>()(() => ({ text: "" }));
