import { AlertCircle, Check, Loader2, Mic } from "lucide-react";
import type { ComponentType } from "react";
import { useRecordingStore } from "../stores/recordingStore";
import { useSettingsStore } from "../stores/settingsStore";
import { doesNotWork, noShortcutWorks, useShortcutProblemsStore } from "../features/shortcuts/problemsStore";

interface PillLook {
  Icon: ComponentType<{ size?: number; className?: string }>;
  text: string;
  className: string;
  spin?: boolean;
  /** A text too long to leave the header room for the update button's label. */
  wide?: boolean;
}

const RED = "text-red-500 bg-red-50 dark:bg-red-900/30";
const GREEN = "text-green-500 bg-green-50 dark:bg-green-900/30";

/** What the pill shows for a recording status and shortcut mode. */
export function pillLook(status: string, mode: string): PillLook {
  const prompt = mode === "prompt_refine";
  switch (status) {
    case "recording":
      return { Icon: Mic, text: prompt ? "Recording prompt..." : "Recording...", className: RED, wide: prompt };
    case "processing":
      return {
        Icon: Loader2,
        spin: true,
        wide: prompt,
        text: prompt ? "Refining prompt..." : "Cleaning up...",
        className: prompt ? RED : "text-gray-500 dark:text-gray-400 bg-gray-100 dark:bg-gray-800/40",
      };
    case "success":
      return { Icon: Check, text: "Done", className: GREEN };
    case "error":
      return { Icon: AlertCircle, text: "Error", className: "text-orange-500 bg-orange-50 dark:bg-orange-900/30" };
    default:
      return { Icon: Mic, text: "Ready", className: "text-green-500 bg-green-50" };
  }
}

const SHORTCUT_FAILED: PillLook = {
  Icon: AlertCircle, text: "Shortcut failed", className: "text-orange-500 bg-orange-50 dark:bg-orange-900/30",
};

/**
 * The status pill; while it reads "Error" it carries the failure's text as tooltip and accessible
 * name. Idle with no shortcut that works, it says so instead of "Ready".
 */
export function StatusPill() {
  const status = useRecordingStore((s) => s.status);
  const mode = useRecordingStore((s) => s.mode);
  const shortcuts = useSettingsStore((s) => s.globalShortcuts);
  const broken = noShortcutWorks(useShortcutProblemsStore(), shortcuts);
  const failed = status === "idle" && broken !== null;
  const error = useRecordingStore((s) => (s.status === "error" ? s.errorMessage : null))
    ?? (failed ? doesNotWork(broken.shortcut_str, broken.reason) : null);
  const { Icon, text, className, spin } = failed ? SHORTCUT_FAILED : pillLook(status, mode);
  return (
    <div
      data-testid="status-pill"
      data-status={status}
      role="status"
      title={error ?? undefined}
      aria-label={error ? `${text}: ${error}` : undefined}
      className={`flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-semibold leading-4 ${className}`}
    >
      <Icon size={16} className={spin ? "animate-spin" : undefined} />
      <span>{text}</span>
    </div>
  );
}
