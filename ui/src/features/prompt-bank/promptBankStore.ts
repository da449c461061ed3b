// The Prompt Bank view's state. It belongs to the main window's page, not to
// the view, so a search, an open editor and its edit buffer survive switching
// to another view and back.
import { create } from "zustand";
import type { PromptRecord } from "../../shell";

export interface PendingDelete {
  prompt: PromptRecord;
  timer: ReturnType<typeof setTimeout>;
}

export interface PromptBankState {
  query: string;
  newEditorOpen: boolean;
  editedId: number | null;
  /** The one edit buffer, shared by the new-entry editor and the entry editor. */
  editText: string;
  editTags: string[];
  pendingDelete: PendingDelete | null;
  /** A new entry's add_prompt is on its way: a second Done or Escape adds nothing. */
  saving: boolean;
  /** Why the last change (add, edit, pin, deletion) failed; null once one works. */
  error: string | null;
}

export const usePromptBankStore = create<PromptBankState>()(() => ({
  query: "",
  newEditorOpen: false,
  editedId: null,
  editText: "",
  editTags: [],
  pendingDelete: null,
  saving: false,
  error: null,
}));
