// The key-capture dialog of the Shortcuts view: the next key combination
// pressed becomes a shortcut text, saved the moment its first key is released;
// two buttons store the Fn/Globe and "§" keys.
import { TriangleAlert } from "lucide-react";
import { useEffect } from "react";
import { create } from "zustand";
import { checkAccessibilityPermission, errorText, invoke, requestAccessibilityPermission } from "../../shell";
import { formatShortcut } from "../../lib/formatShortcut";
import { createKeyCapture } from "../../lib/keyCapture";
import { useSettingsStore } from "../../stores/settingsStore";

export const GRANT_ACCESSIBILITY = "Grant Accessibility permission in System Settings, then try again.";

interface CaptureState {
  open: boolean;
  /** The shortcut being changed; null while adding one. */
  editedId: number | null;
  captured: string | null;
  error: string | null;
}

const CLOSED: CaptureState = { open: false, editedId: null, captured: null, error: null };

export const useCaptureStore = create<CaptureState>()(() => CLOSED);

/** Opens the dialog for a new shortcut (editedId null) or for changing the one with this id. */
export function openCapture(editedId: number | null): void {
  useCaptureStore.setState({ open: true, editedId, captured: null, error: null });
}

export function cancelCapture(): void {
  useCaptureStore.setState(CLOSED);
}

function modeOf(id: number): string {
  return useSettingsStore.getState().globalShortcuts.find((r) => r.id === id)?.mode ?? "transcribe";
}

/**
 * Stores `text` as the edited shortcut (keeping its mode) or as a new one. On success the list
 * takes the returned record and the dialog closes; a refusal is shown with its text as it came.
 */
async function saveShortcut(text: string, failure: string): Promise<void> {
  const { editedId } = useCaptureStore.getState();
  const settings = useSettingsStore.getState();
  try {
    if (editedId !== null) {
      const record = await invoke("update_shortcut", { id: editedId, shortcutStr: text, mode: modeOf(editedId) });
      settings.setGlobalShortcuts(useSettingsStore.getState().globalShortcuts.map((r) => (r.id === editedId ? record : r)));
    } else {
      settings.addGlobalShortcut(await invoke("add_shortcut", { shortcutStr: text }));
    }
    useCaptureStore.setState({ open: false, editedId: null, error: null, captured: null });
  } catch (e) {
    console.error(failure, errorText(e));
    useCaptureStore.setState({ error: errorText(e), captured: null });
  }
}

/** "Fn / Globe" and "Section Key": the special-key listener needs accessibility access. */
async function saveSpecialKey(text: "Fn" | "§"): Promise<void> {
  if (!(await checkAccessibilityPermission())) {
    await requestAccessibilityPermission();
    useCaptureStore.setState({ error: GRANT_ACCESSIBILITY });
    return;
  }
  await saveShortcut(text, `Failed to add ${text} shortcut:`);
}

/**
 * Listens on the whole window, in the capture phase, while the dialog is open. A capture is
 * sent once: the release of its other keys while the save is on its way sends nothing more.
 */
function useKeyCapture(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    let sent: string | null = null;
    const keys = createKeyCapture();
    const down = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      useCaptureStore.setState({ error: null });
      const text = keys.down(e);
      if (text === null) return;
      sent = null;
      useCaptureStore.setState({ captured: text });
      console.log("Key capture:", JSON.stringify({ code: e.code, key: e.key, keyCode: e.keyCode }));
    };
    const up = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      keys.up(e);
      const { captured } = useCaptureStore.getState();
      if (captured === null || captured === sent) return;
      sent = captured;
      void saveShortcut(captured, "Failed to save shortcut:");
    };
    const blur = () => keys.reset();
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", blur);
    };
  }, [open]);
}

function SpecialKeyButton({ symbol, label, onClick }: { symbol: string; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex flex-1 items-center justify-center gap-2 rounded-lg border border-gray-200 px-3 py-2 text-sm font-medium text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800"
    >
      <span className="text-base">{symbol}</span>
      {label}
    </button>
  );
}

export function ShortcutCaptureDialog() {
  const { open, editedId, captured, error } = useCaptureStore();
  useKeyCapture(open);
  if (!open) return null;
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Capture shortcut"
        data-testid="capture-dialog"
        className="flex w-full max-w-[340px] flex-col gap-3 rounded-xl bg-white p-5 shadow-xl dark:bg-gray-900"
      >
        <h2 className="text-center text-base font-bold text-gray-900 dark:text-gray-100">
          {editedId !== null ? "Press new shortcut..." : "Press keys..."}
        </h2>
        <div
          data-testid="capture-box"
          className="flex h-14 items-center justify-center whitespace-pre rounded-lg border-2 border-dashed border-purple-300 bg-purple-50 font-mono text-2xl font-semibold text-gray-900 dark:border-purple-800 dark:bg-purple-950/30 dark:text-gray-100"
        >
          {captured !== null ? formatShortcut(captured) : "\u00a0"}
        </div>
        {error !== null && (
          <p data-testid="capture-error" className="flex items-start gap-1.5 text-sm text-orange-600 dark:text-orange-400">
            <TriangleAlert size={16} className="mt-0.5 shrink-0" />
            <span>{error}</span>
          </p>
        )}
        <p className="text-center text-xs text-gray-500 dark:text-gray-400">Press a key combo above, or choose a special key:</p>
        <div className="flex gap-2">
          <SpecialKeyButton symbol="🌐" label="Fn / Globe" onClick={() => void saveSpecialKey("Fn")} />
          <SpecialKeyButton symbol="§" label="Section Key" onClick={() => void saveSpecialKey("§")} />
        </div>
        <button
          type="button"
          onClick={cancelCapture}
          className="rounded-lg px-3 py-1.5 text-sm font-semibold text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
