// The key-capture dialog of the Shortcuts view: the next key combination
// pressed becomes a shortcut text, saved the moment its first key is released;
// two buttons store the Fn/Globe and "§" keys.
import { useEffect } from "react";
import { formatShortcut } from "../../lib/formatShortcut";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { ErrorNote } from "../../components/ErrorNote";
import { cancelCapture, saveSpecialKey, startKeyCapture } from "./actions";
import { useCaptureStore } from "./captureStore";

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
  useEffect(() => (open ? startKeyCapture() : undefined), [open]);
  if (!open) return null;
  return (
    <Dialog
      label="Capture shortcut"
      width={340}
      data-testid="capture-dialog"
      data-autofocus
      tabIndex={-1}
      className="flex flex-col gap-3 outline-none"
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
        <ErrorNote testId="capture-error">{error}</ErrorNote>
      )}
      <p className="text-center text-xs text-gray-500 dark:text-gray-400">Press a key combo above, or choose a special key:</p>
      <div className="flex gap-2">
        <SpecialKeyButton symbol="🌐" label="Fn / Globe" onClick={() => void saveSpecialKey("Fn")} />
        <SpecialKeyButton symbol="§" label="Section Key" onClick={() => void saveSpecialKey("§")} />
      </div>
      <Button variant="ghost" size="md" onClick={cancelCapture}>
        Cancel
      </Button>
    </Dialog>
  );
}
