import type { ReactNode } from "react";

/** A card centred on a 50 % black backdrop over the whole window. */
export function Backdrop({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-6">
      <div className="w-full max-w-[360px] rounded-xl bg-white p-5 shadow-xl dark:bg-gray-900">{children}</div>
    </div>
  );
}

export function ConfirmDialog({ title, text, onDisable, onKeep, keepClass }: {
  title: string;
  text: string;
  onDisable: () => void;
  onKeep: () => void;
  keepClass: string;
}) {
  return (
    <Backdrop testId="confirm-dialog">
      <div role="dialog" aria-modal="true" aria-label={title}>
        <h2 className="mb-2 text-base font-bold text-gray-900 dark:text-gray-100">{title}</h2>
        <p className="mb-4 text-sm leading-5 text-gray-600 dark:text-gray-400">{text}</p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={onDisable}
            className="rounded-lg px-3 py-1.5 text-sm font-semibold text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
          >
            Disable anyway
          </button>
          <button type="button" onClick={onKeep} className={`rounded-lg px-3 py-1.5 text-sm font-semibold ${keepClass}`}>
            Keep enabled
          </button>
        </div>
      </div>
    </Backdrop>
  );
}

/** The shell's two confirmations: switching off AI Cleanup or Clipboard paste. */
export const CONFIRMATIONS = {
  "llm-cleanup": {
    title: "Keep AI Cleanup enabled?",
    text: "AI Cleanup improves your transcriptions by fixing grammar, removing filler words, and adding punctuation. This makes your dictated text more polished and professional.",
    keepClass: "bg-purple-500 text-white hover:bg-purple-400 dark:text-gray-900",
  },
  "clipboard-paste": {
    title: "Keep Clipboard paste enabled?",
    text: "Clipboard paste automatically inserts your transcribed text into the active app. Without it, text will only be copied to your clipboard and you'll need to paste manually with Ctrl+V.",
    keepClass: "bg-gray-200 text-gray-900 hover:bg-gray-300 dark:bg-gray-700 dark:text-gray-100 dark:hover:bg-gray-600",
  },
} as const;
