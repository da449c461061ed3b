// The Prompt Bank view's state and actions. The state belongs to the main
// window's page, not to the view, so a search, an open editor and its edit
// buffer survive switching to another view and back.
import { create } from "zustand";
import { errorText, invoke, type PromptRecord } from "../shell";
import { promptTitle } from "../lib/cutText";
import { parseTags, tagsText } from "../lib/tags";
import { useSettingsStore } from "./settingsStore";

export const UNDO_WINDOW_MS = 10_000;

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
  setQuery: (query: string) => void;
  setEditText: (text: string) => void;
  setEditTags: (tags: string[]) => void;
}

export const usePromptBankStore = create<PromptBankState>()((set) => ({
  query: "",
  newEditorOpen: false,
  editedId: null,
  editText: "",
  editTags: [],
  pendingDelete: null,
  saving: false,
  setQuery: (query) => set({ query }),
  setEditText: (editText) => set({ editText }),
  setEditTags: (editTags) => set({ editTags }),
}));

const state = () => usePromptBankStore.getState();
const setState = usePromptBankStore.setState;

/** What an editor stores: the trimmed text, its title and the tags text. */
function editedFields() {
  const { editText, editTags } = state();
  return { title: promptTitle(editText), content: editText.trim(), tags: tagsText(editTags) };
}

/** "+ New": opens the new-entry editor with an empty buffer. */
export function openNewEditor(): void {
  setState({ newEditorOpen: true, editText: "", editTags: [] });
}

export function cancelNewEditor(): void {
  setState({ newEditorOpen: false, editText: "", editTags: [] });
}

/** Saves the new-entry editor once; a failure leaves it open with its contents. */
export async function saveNewEditor(): Promise<void> {
  if (state().saving) return;
  setState({ saving: true });
  try {
    const record = await invoke("add_prompt", editedFields());
    useSettingsStore.getState().addPromptItem(record);
    setState({ newEditorOpen: false, editText: "", editTags: [] });
  } catch (e) {
    console.error("Failed to add prompt:", errorText(e));
  } finally {
    setState({ saving: false });
  }
}

/** Escape in the new-entry editor: saves, or closes it when the trimmed text is empty. */
export function escapeNewEditor(): void {
  if (state().editText.trim() === "") setState({ newEditorOpen: false });
  else void saveNewEditor();
}

/** Opens the entry editor for `prompt`; the buffer is replaced (unsaved changes elsewhere are dropped). */
export function openEntryEditor(prompt: PromptRecord): void {
  setState({ editedId: prompt.id, editText: prompt.content, editTags: [...parseTags(prompt.tags)] });
}

/** Saves the entry editor; on success the entry takes the new fields and the editor closes. */
export async function saveEntryEditor(id: number): Promise<void> {
  const fields = editedFields();
  try {
    await invoke("update_prompt", { id, ...fields });
    useSettingsStore.getState().updatePromptItem(id, { ...fields, updated_at: Date.now() });
    setState({ editedId: null });
  } catch (e) {
    console.error("Failed to update prompt:", errorText(e));
  }
}

export async function togglePin(id: number): Promise<void> {
  try {
    const pinned = await invoke("toggle_pin_prompt", { id });
    useSettingsStore.getState().updatePromptItem(id, { pinned });
  } catch (e) {
    console.error("Failed to toggle pin:", errorText(e));
  }
}

function sendDelete(id: number): void {
  invoke("delete_prompt", { id }).catch((e) => console.error("Failed to delete prompt:", errorText(e)));
}

/** Ctrl+Z or Cmd+Z anywhere in the window while a deletion is pending restores the entry. */
function onUndoKey(event: KeyboardEvent): void {
  const pending = state().pendingDelete;
  if (!pending || event.key !== "z" || !(event.metaKey || event.ctrlKey)) return;
  event.preventDefault();
  clearTimeout(pending.timer);
  endPending();
  useSettingsStore.getState().addPromptItem(pending.prompt);
}

function endPending(): void {
  setState({ pendingDelete: null });
  window.removeEventListener("keydown", onUndoKey);
}

/**
 * Deferred deletion: the entry leaves the list at once and is deleted in the backend
 * 10 s later unless the undo key comes first. A pending earlier deletion becomes final now.
 */
export function deletePrompt(prompt: PromptRecord): void {
  const earlier = state().pendingDelete;
  if (earlier) {
    clearTimeout(earlier.timer);
    sendDelete(earlier.prompt.id);
  }
  useSettingsStore.getState().removePromptItem(prompt.id);
  const timer = setTimeout(() => {
    endPending();
    sendDelete(prompt.id);
  }, UNDO_WINDOW_MS);
  setState({ editedId: null, pendingDelete: { prompt, timer } });
  window.addEventListener("keydown", onUndoKey);
}
