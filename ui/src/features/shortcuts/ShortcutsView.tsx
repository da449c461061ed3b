// The Shortcuts view: one card per stored shortcut (key caps, mode switch,
// remove), the "Add" control of the content header, and the capture dialog.
import { Mic, PenLine, Plus, X } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import type { ShortcutRecord } from "../../shell";
import { shortcutKeys } from "../../lib/formatShortcut";
import { ErrorNote } from "../../components/ErrorNote";
import { useSettingsStore } from "../../stores/settingsStore";
import { openCapture, removeShortcut, switchMode } from "./actions";
import { problemOf, useShortcutProblemsStore } from "./problemsStore";
import { ShortcutCaptureDialog } from "./ShortcutCaptureDialog";

export const MAX_SHORTCUTS = 5;

const MODES: { mode: string; label: string; Icon: ComponentType<{ size?: number }> }[] = [
  { mode: "transcribe", label: "Transcribe", Icon: Mic },
  { mode: "prompt_refine", label: "Prompt", Icon: PenLine },
];

function KeyCap({ children }: { children: ReactNode }) {
  return (
    <span
      data-testid="key-cap"
      className="inline-flex h-9 min-w-9 items-center justify-center whitespace-pre rounded-lg border border-gray-200 bg-white px-2 font-mono text-sm font-semibold text-gray-800 shadow-[0_2px_0_0_rgba(0,0,0,0.12)] dark:border-gray-600 dark:bg-gray-100 dark:text-gray-900"
    >
      {children}
    </span>
  );
}

function KeyCaps({ shortcut }: { shortcut: string }) {
  return (
    <span className="flex flex-wrap items-center gap-1">
      {shortcutKeys(shortcut).map((key, i) => (
        <span key={i} className="flex items-center gap-1">
          {i > 0 && <span className="text-xs text-gray-400">+</span>}
          <KeyCap>{key}</KeyCap>
        </span>
      ))}
    </span>
  );
}

function ModeSwitch({ record }: { record: ShortcutRecord }) {
  return (
    <div role="group" aria-label="Mode" className="flex rounded-lg bg-gray-100 p-0.5 dark:bg-gray-800">
      {MODES.map(({ mode, label, Icon }) => {
        const current = record.mode === mode || (mode === "transcribe" && record.mode !== "prompt_refine");
        return (
          <button
            key={mode}
            type="button"
            aria-pressed={current}
            onClick={() => void switchMode(record, current ? record.mode : mode)}
            className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs font-semibold ${
              current
                ? "bg-white text-gray-900 shadow-sm dark:bg-gray-700 dark:text-gray-100"
                : "text-gray-500 hover:text-gray-700 dark:text-gray-400 dark:hover:text-gray-200"
            }`}
          >
            <Icon size={12} />
            {label}
          </button>
        );
      })}
    </div>
  );
}

function ShortcutCard({ record, removable }: { record: ShortcutRecord; removable: boolean }) {
  const problem = useShortcutProblemsStore((s) => problemOf(s, record.id));
  return (
    <li
      data-testid="shortcut-card"
      className="group relative flex flex-wrap items-center justify-between gap-2 rounded-xl border border-gray-200 bg-gray-50 p-3 dark:border-gray-800 dark:bg-gray-900"
    >
      <button
        type="button"
        title="Tap to change key"
        onClick={() => openCapture(record.id)}
        className="rounded-lg p-1 hover:bg-gray-100 dark:hover:bg-gray-800"
      >
        <KeyCaps shortcut={record.shortcut_str} />
      </button>
      <ModeSwitch record={record} />
      {problem !== null && (
        <div className="basis-full">
          <ErrorNote testId="shortcut-problem" size="sm">
            {`Not working: ${problem}. Tap the key to choose another.`}
          </ErrorNote>
        </div>
      )}
      {removable && (
        <button
          type="button"
          aria-label="Remove shortcut"
          data-testid="remove-shortcut"
          onClick={() => void removeShortcut(record.id)}
          className="absolute -right-1.5 -top-1.5 rounded-full bg-gray-200 p-0.5 text-gray-600 invisible hover:bg-red-100 hover:text-red-600 group-focus-within:visible group-hover:visible dark:bg-gray-700 dark:text-gray-300"
        >
          <X size={12} />
        </button>
      )}
    </li>
  );
}

/** The content header's "Add", while fewer than five shortcuts exist. */
export function ShortcutsHeaderControl() {
  const count = useSettingsStore((s) => s.globalShortcuts.length);
  if (count >= MAX_SHORTCUTS) return null;
  return (
    <button
      type="button"
      data-testid="add-shortcut"
      onClick={() => openCapture(null)}
      className="flex items-center gap-1 rounded-lg px-2 py-1 text-xs font-semibold text-purple-600 hover:bg-purple-50 dark:text-purple-400 dark:hover:bg-purple-900/30"
    >
      <Plus size={14} />
      Add
    </button>
  );
}

export function ShortcutsView() {
  const shortcuts = useSettingsStore((s) => s.globalShortcuts);
  return (
    <div data-testid="view-shortcuts" className="flex flex-col gap-3 p-4">
      {shortcuts.length > 0 && (
        <ul className="flex flex-col gap-2">
          {shortcuts.map((record) => (
            <ShortcutCard key={record.id} record={record} removable={shortcuts.length > 1} />
          ))}
        </ul>
      )}
      <p className="text-xs text-gray-500 dark:text-gray-400">
        Tap key to change. Supports F-keys, Fn/Globe, § Section, and combos.
      </p>
      <ShortcutCaptureDialog />
    </div>
  );
}
