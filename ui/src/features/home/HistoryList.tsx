// The dictation history grouped by day, newest first, with "Save to Prompt
// Bank" and "Copy" on every entry, and a mark on an entry the store refused.
// Entry texts are rendered as text only.
import { Check, Lightbulb } from "lucide-react";
import { useEffect, useState } from "react";
import { entryTime, groupByDay } from "../../lib/dayLabel";
import { copyText, useCopiedMarker } from "../../stores/copiedMarker";
import { useRecordingStore, type HistoryEntry } from "../../stores/recordingStore";
import { saveToPromptBank } from "./actions";
import { useHomeStore } from "./homeStore";

function HistoryItem({ entry }: { entry: HistoryEntry }) {
  const copied = useCopiedMarker((s) => s.copiedKey === entry.id);
  const saved = useHomeStore((s) => s.saved === entry.id);
  return (
    <li data-testid="history-entry" data-id={entry.id} className="flex items-start gap-3 px-4 py-3">
      <div className="min-w-0 flex-1">
        <p data-testid="entry-text" dir="auto" className="text-sm leading-5 whitespace-pre-wrap [overflow-wrap:anywhere] text-gray-900 dark:text-gray-100">
          {entry.text}
        </p>
        <p data-testid="entry-time" className="mt-1 text-xs text-gray-400 dark:text-gray-500">
          {entryTime(entry.timestamp)}
          {entry.saved === false ? (
            <span data-testid="entry-not-saved" className="ml-2 font-medium text-orange-600 dark:text-orange-400">
              Not saved in the history
            </span>
          ) : null}
        </p>
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        <button
          type="button"
          title="Save to Prompt Bank"
          aria-label="Save to Prompt Bank"
          data-testid="save-prompt"
          data-saved={saved || undefined}
          onClick={() => void saveToPromptBank(entry)}
          className="flex h-7 w-7 items-center justify-center rounded-md text-gray-400 hover:bg-gray-100 hover:text-purple-500 dark:text-gray-500 dark:hover:bg-gray-800"
        >
          {saved ? <Check size={14} className="text-green-500" /> : <Lightbulb size={14} />}
        </button>
        <button
          type="button"
          data-testid="copy"
          data-copied={copied || undefined}
          aria-label={copied ? "Copied" : "Copy"}
          onClick={() => copyText(entry.id, entry.text)}
          className="flex h-7 w-12 items-center justify-center rounded-md border border-gray-200 text-xs font-semibold text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
        >
          {copied ? <Check size={14} className="text-green-500" /> : "Copy"}
        </button>
      </div>
    </li>
  );
}

/** Renders again at each local midnight, so the day labels move on while the list is shown. */
function useMidnightRefresh(): void {
  const [day, setDay] = useState(Date.now);
  useEffect(() => {
    const d = new Date(day);
    const midnight = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
    const timer = setTimeout(() => setDay(Date.now()), Math.max(0, midnight - Date.now()) + 50);
    return () => clearTimeout(timer);
  }, [day]);
}

export function HistoryList() {
  const history = useRecordingStore((s) => s.history);
  useMidnightRefresh();
  const groups = groupByDay(history, Date.now());
  return (
    <div data-testid="history">
      {groups.map((group) => (
        <section key={group.label} data-testid="day-group" data-label={group.label}>
          <h2 className="sticky top-0 z-10 border-b border-gray-200 bg-gray-100 px-4 py-1.5 text-xs font-medium tracking-wider text-gray-500 uppercase dark:border-gray-800 dark:bg-gray-900 dark:text-gray-400">
            {group.label}
          </h2>
          <ul className="divide-y divide-gray-100 dark:divide-gray-800">
            {group.entries.map((entry) => <HistoryItem key={entry.id} entry={entry} />)}
          </ul>
        </section>
      ))}
    </div>
  );
}
