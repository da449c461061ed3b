// What the Prompt Bank view does: the search, the two editors and their one
// edit buffer, pinning, and deletion with a 10 s undo.
import { errorText, invoke, type PromptRecord } from "../../shell";
import { promptTitle } from "../../lib/cutText";
import { eventKey } from "../../lib/eventKey";
import { parseTags, tagsText } from "../../lib/tags";
import { useSettingsStore } from "../../stores/settingsStore";
import { usePromptBankStore } from "./promptBankStore";

export const UNDO_WINDOW_MS = 10_000;

const state = () => usePromptBankStore.getState();
const setState = usePromptBankStore.setState;

export function setQuery(query: string): void {
  setState({ query });
}

export function setEditText(editText: string): void {
  setState({ editText });
}

export function setEditTags(editTags: string[]): void {
  setState({ editTags });
}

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

/** Why a change failed, shown in the view; `what` says which change. */
function failed(log: string, what: string, e: unknown): void {
  console.error(log, errorText(e));
  setState({ error: `${what}: ${errorText(e)}` });
}

/** Saves the new-entry editor once; a failure leaves it open with its contents and says why. */
export async function saveNewEditor(): Promise<void> {
  if (state().saving) return;
  setState({ saving: true, error: null });
  try {
    const record = await invoke("add_prompt", editedFields());
    useSettingsStore.getState().addPromptItem(record);
    setState({ newEditorOpen: false, editText: "", editTags: [] });
  } catch (e) {
    failed("Failed to add prompt:", "Could not save the prompt", e);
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
  setState({ error: null });
  try {
    await invoke("update_prompt", { id, ...fields });
    useSettingsStore.getState().updatePromptItem(id, { ...fields, updated_at: Date.now() });
    setState({ editedId: null });
  } catch (e) {
    failed("Failed to update prompt:", "Could not save the prompt", e);
  }
}

export async function togglePin(id: number): Promise<void> {
  setState({ error: null });
  try {
    const pinned = await invoke("toggle_pin_prompt", { id });
    useSettingsStore.getState().updatePromptItem(id, { pinned });
  } catch (e) {
    failed("Failed to toggle pin:", "Could not change the pin", e);
  }
}

/** The deletion in the backend; when it fails the entry comes back to the list, with why. */
function sendDelete(prompt: PromptRecord): void {
  invoke("delete_prompt", { id: prompt.id }).then(
    () => {},
    (e) => {
      failed("Failed to delete prompt:", "Could not delete the prompt", e);
      useSettingsStore.getState().addPromptItem(prompt);
    },
  );
}

/** Ctrl+Z or Cmd+Z anywhere in the window while a deletion is pending restores the entry. */
function onUndoKey(event: KeyboardEvent): void {
  const pending = state().pendingDelete;
  if (!pending || eventKey(event) !== "z" || !(event.metaKey || event.ctrlKey)) return;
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
    sendDelete(earlier.prompt);
  }
  useSettingsStore.getState().removePromptItem(prompt.id);
  const timer = setTimeout(() => {
    endPending();
    sendDelete(prompt);
  }, UNDO_WINDOW_MS);
  setState({ editedId: null, pendingDelete: { prompt, timer } });
  window.addEventListener("keydown", onUndoKey);
}
