import { Check, Lightbulb, Pin, Plus, Search, X } from "lucide-react";
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import type { PromptRecord } from "../../shell";
import { allTags, parseTags, promptMatches } from "../../lib/tags";
import { eventKey } from "../../lib/eventKey";
import { Button } from "../../components/Button";
import { Chip } from "../../components/Chip";
import { ErrorNote } from "../../components/ErrorNote";
import { TagInput } from "../../components/TagInput";
import { TextArea, TextField } from "../../components/TextField";
import { copyText, useCopiedMarker } from "../../stores/copiedMarker";
import { useSettingsStore } from "../../stores/settingsStore";
import {
  cancelNewEditor, deletePrompt, escapeNewEditor, openEntryEditor, openNewEditor, saveEntryEditor,
  saveNewEditor, setEditTags, setEditText, setQuery, togglePin,
} from "./actions";
import { usePromptBankStore } from "./promptBankStore";

/** The content header's "+ New". */
export function PromptBankHeaderControl() {
  return (
    <Button
      variant="ghost"
      data-testid="prompt-new"
      onClick={openNewEditor}
      className="flex items-center gap-1 rounded-md px-2 py-0.5 text-xs font-semibold"
    >
      <Plus size={12} /> New
    </Button>
  );
}

/** A text area bound to the edit text, focused with the caret at the end when shown. */
function EditText({ rows, placeholder }: { rows: number; placeholder?: string }) {
  const text = usePromptBankStore((s) => s.editText);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  return (
    <TextArea
      variant="plain"
      ref={area}
      data-testid="prompt-text"
      rows={rows}
      value={text}
      placeholder={placeholder}
      onChange={(e) => setEditText(e.target.value)}
      className="w-full px-2"
    />
  );
}

function EditTags({ tags }: { tags: string[] }) {
  const editTags = usePromptBankStore((s) => s.editTags);
  return <TagInput tags={editTags} onChange={setEditTags} allTags={tags} />;
}

function DoneButton({ onClick, disabled = false }: { onClick: () => void; disabled?: boolean }) {
  return (
    <Button
      variant="primary"
      data-testid="prompt-done"
      disabled={disabled}
      onClick={onClick}
      className="flex items-center gap-1 rounded-md px-2.5 py-1 text-xs font-semibold disabled:cursor-not-allowed disabled:opacity-40"
    >
      <Check size={12} /> Done
    </Button>
  );
}

function EditorFrame({ testId, onKeyDown, children }: { testId: string; onKeyDown: (e: KeyboardEvent) => void; children: ReactNode }) {
  return (
    <div data-testid={testId} onKeyDown={onKeyDown} className="flex flex-col gap-2 px-4 py-3">
      {children}
    </div>
  );
}

function NewEntryEditor({ tags }: { tags: string[] }) {
  useFocusRowOnClose(null);
  const empty = usePromptBankStore((s) => s.editText.trim() === "");
  const saving = usePromptBankStore((s) => s.saving);
  return (
    <EditorFrame testId="prompt-new-editor" onKeyDown={(e) => { if (eventKey(e) === "Escape") escapeNewEditor(); }}>
      <EditText rows={3} placeholder="Write your idea or prompt..." />
      <EditTags tags={tags} />
      <div className="flex items-center justify-between">
        <button
          type="button"
          onClick={cancelNewEditor}
          className="rounded-md px-2 py-1 text-xs font-semibold text-gray-500 hover:bg-gray-100 dark:text-gray-400 dark:hover:bg-gray-800"
        >
          Cancel
        </button>
        <DoneButton disabled={empty || saving} onClick={() => void saveNewEditor()} />
      </div>
    </EditorFrame>
  );
}

/**
 * After an editor closes, the keyboard goes on from where it was opened: the entry's row (when
 * it is still there) or "+ New".
 */
function useFocusRowOnClose(id: number | null) {
  useEffect(() => () => {
    requestAnimationFrame(() => {
      if (document.activeElement && document.activeElement !== document.body) return;
      const selector = id === null ? '[data-testid="prompt-new"]' : `[data-testid="prompt-edit"][data-prompt-id="${id}"]`;
      document.querySelector<HTMLElement>(selector)?.focus();
    });
  }, [id]);
}

function EntryEditor({ prompt, tags }: { prompt: PromptRecord; tags: string[] }) {
  useFocusRowOnClose(prompt.id);
  return (
    <EditorFrame testId="prompt-editor" onKeyDown={(e) => { if (eventKey(e) === "Escape") void saveEntryEditor(prompt.id); }}>
      <EditText rows={4} />
      <EditTags tags={tags} />
      <div className="flex items-center justify-between">
        <Button variant="danger-ghost" onClick={() => deletePrompt(prompt)} className="rounded-md px-2 py-1 text-xs font-semibold">
          Delete
        </Button>
        <DoneButton onClick={() => void saveEntryEditor(prompt.id)} />
      </div>
    </EditorFrame>
  );
}

function Row({ prompt }: { prompt: PromptRecord }) {
  const copyKey = `prompt-${prompt.id}`;
  const copied = useCopiedMarker((s) => s.copiedKey === copyKey);
  const tags = parseTags(prompt.tags);
  const stop = (action: () => void) => (e: { stopPropagation: () => void }) => {
    e.stopPropagation();
    action();
  };
  return (
    <div
      data-testid="prompt-row"
      onClick={() => openEntryEditor(prompt)}
      className="group flex cursor-pointer items-center gap-2 px-4 py-2 hover:bg-gray-50 dark:hover:bg-gray-900/60"
    >
      {/* The row opens its editor on a click anywhere; this button is its place for the keyboard. */}
      <button type="button" data-testid="prompt-edit" data-prompt-id={prompt.id} className="min-w-0 flex-1 rounded text-left">
        <span data-testid="prompt-content" dir="auto" className="block truncate text-sm text-gray-900 dark:text-gray-100">{prompt.content}</span>
        {tags.length > 0 || prompt.pinned ? (
          <span className="mt-0.5 flex flex-wrap items-center gap-1">
            {prompt.pinned ? <Pin data-testid="pin-mark" size={10} className="text-purple-500" /> : null}
            {tags.map((tag, i) => (
              <Chip key={i} variant="label" testId="prompt-tag">
                {tag}
              </Chip>
            ))}
          </span>
        ) : null}
      </button>
      <div className="hidden items-center gap-0.5 group-focus-within:flex group-hover:flex">
        <button
          type="button"
          data-testid="prompt-pin"
          title={prompt.pinned ? "Unpin" : "Pin"}
          aria-label={prompt.pinned ? "Unpin" : "Pin"}
          onClick={stop(() => void togglePin(prompt.id))}
          className={`rounded p-1 hover:bg-gray-200 dark:hover:bg-gray-800 ${
            prompt.pinned ? "text-purple-500" : "text-gray-400 dark:text-gray-500"
          }`}
        >
          <Pin size={13} />
        </button>
        <button
          type="button"
          data-testid="prompt-delete"
          title="Delete"
          aria-label="Delete"
          onClick={stop(() => deletePrompt(prompt))}
          className="rounded p-1 text-gray-400 hover:bg-gray-200 hover:text-red-500 dark:text-gray-500 dark:hover:bg-gray-800"
        >
          <X size={13} />
        </button>
      </div>
      <button
        type="button"
        data-testid="prompt-copy"
        onClick={stop(() => copyText(copyKey, prompt.content))}
        className="flex h-6 w-12 shrink-0 items-center justify-center rounded-md border border-gray-200 text-xs font-semibold text-gray-600 hover:bg-gray-100 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
      >
        {copied ? <Check data-testid="copied-mark" size={13} className="text-green-500" /> : "Copy"}
      </button>
    </div>
  );
}

function EmptyState({ title, text }: { title: string; text?: string }) {
  return (
    <div data-testid="prompt-empty" className="flex flex-col items-center justify-center gap-1 px-6 py-12 text-center">
      <Lightbulb size={28} className="mb-1 text-gray-300 dark:text-gray-600" />
      <p className="text-sm font-semibold text-gray-600 dark:text-gray-400">{title}</p>
      {text ? <p className="text-xs text-gray-400 dark:text-gray-500">{text}</p> : null}
    </div>
  );
}

/** The Prompt Bank: search, the new-entry editor, the entries (rows or an entry editor) and the empty states. */
export function PromptBankView() {
  const prompts = useSettingsStore((s) => s.prompts);
  const query = usePromptBankStore((s) => s.query);
  const newEditorOpen = usePromptBankStore((s) => s.newEditorOpen);
  const editedId = usePromptBankStore((s) => s.editedId);
  const error = usePromptBankStore((s) => s.error);
  const tags = allTags(prompts);
  const shown = prompts.filter((p) => promptMatches(p, query));

  let list: ReactNode;
  if (prompts.length === 0) list = <EmptyState title="No prompts yet" text="Save ideas, prompts, and snippets for quick access." />;
  else if (shown.length === 0) list = <EmptyState title="No matches" />;
  else {
    list = (
      <div className="divide-y divide-gray-100 dark:divide-gray-800">
        {shown.map((p) => (p.id === editedId ? <EntryEditor key={p.id} prompt={p} tags={tags} /> : <Row key={p.id} prompt={p} />))}
      </div>
    );
  }

  return (
    <div data-testid="view-prompt-bank" className="flex flex-col">
      <div className="px-4 pt-3 pb-2">
        <div className="flex items-center gap-2 rounded-lg border border-gray-200 px-2 py-1 dark:border-gray-700">
          <Search size={14} className="shrink-0 text-gray-400 dark:text-gray-500" />
          <TextField
            variant="bare"
            data-testid="prompt-search"
            value={query}
            placeholder="Search prompts..."
            onChange={(e) => setQuery(e.target.value)}
            className="min-w-0 text-sm"
          />
        </div>
      </div>
      {error !== null ? (
        <div className="px-4 pb-2">
          <ErrorNote testId="prompt-error" size="sm">{error}</ErrorNote>
        </div>
      ) : null}
      {newEditorOpen ? (
        <div className="border-b border-gray-100 dark:border-gray-800">
          <NewEntryEditor tags={tags} />
        </div>
      ) : null}
      {list}
    </div>
  );
}
