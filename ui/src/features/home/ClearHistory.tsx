// Clearing the history: the "Clear..." menu of the content header and the
// confirmation card.
import type { KeyboardEvent } from "react";
import { eventKey } from "../../lib/eventKey";
import { useRecordingStore } from "../../stores/recordingStore";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { askClear, cancelClear, confirmClear } from "./actions";
import { useHomeStore, type ClearRange } from "./homeStore";

const CHOICES: [ClearRange, string][] = [
  ["hour", "Last hour"],
  ["day", "Last 24 hours"],
  ["week", "Last 7 days"],
  ["all", "All history"],
];

const WHAT: Record<ClearRange, string> = {
  hour: "the last hour",
  day: "the last 24 hours",
  week: "the last 7 days",
  all: "all history",
};

/** Keys that change a closed drop-down's value at once, without the person choosing anything. */
const VALUE_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

/**
 * On the closed drop-down a key that would step to the next range asks nothing: it opens the
 * list where the browser can, so a range is taken only when chosen from it (Enter or a click).
 * Typed letters, which would pick a range by its first letter, do nothing either.
 */
function holdValueKeys(e: KeyboardEvent<HTMLSelectElement>) {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const key = eventKey(e);
  const typed = key.length === 1 && key !== " ";
  if (!VALUE_KEYS.has(key) && !typed) return;
  e.preventDefault();
  if (key !== "ArrowDown" && key !== "ArrowUp") return;
  try {
    e.currentTarget.showPicker?.();
  } catch {
    // Not offered here: Enter, Space or Alt+Down open the list.
  }
}

/** The content header's drop-down, shown while there is history; it always rests on "Clear...". */
export function ClearMenu() {
  const hasHistory = useRecordingStore((s) => s.history.length > 0);
  if (!hasHistory) return null;
  return (
    <select
      data-testid="clear-menu"
      aria-label="Clear history"
      value=""
      onKeyDown={holdValueKeys}
      onChange={(e) => {
        const choice = CHOICES.find(([range]) => range === e.target.value);
        if (choice) askClear(choice[0]);
      }}
      className="rounded-md border border-gray-200 bg-white px-2 py-0.5 text-xs font-medium text-gray-600 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300"
    >
      <option value="">Clear...</option>
      {CHOICES.map(([range, label]) => <option key={range} value={range}>{label}</option>)}
    </select>
  );
}

/** The confirmation card while a clear is pending. */
export function ClearDialog() {
  const pending = useHomeStore((s) => s.pendingClear);
  if (!pending) return null;
  return (
    <Dialog testId="clear-dialog" label="Clear history" onEscape={cancelClear}>
      <p className="mb-4 text-sm leading-5 text-gray-700 dark:text-gray-300">{`Clear ${WHAT[pending]}? This can't be undone.`}</p>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" size="md" onClick={cancelClear}>
          Cancel
        </Button>
        <Button variant="danger" size="md" onClick={confirmClear}>
          Clear
        </Button>
      </div>
    </Dialog>
  );
}
