import { Button, type ButtonVariant } from "../components/Button";
import { Dialog } from "../components/Dialog";

export function ConfirmDialog({ title, text, onDisable, onKeep, keep }: {
  title: string;
  text: string;
  onDisable: () => void;
  onKeep: () => void;
  keep: ButtonVariant;
}) {
  return (
    <Dialog testId="confirm-dialog" label={title} onEscape={onKeep}>
      <h2 className="mb-2 text-base font-bold text-gray-900 dark:text-gray-100">{title}</h2>
      <p className="mb-4 text-sm leading-5 text-gray-600 dark:text-gray-400">{text}</p>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" size="md" onClick={onDisable}>
          Disable anyway
        </Button>
        <Button variant={keep} size="md" onClick={onKeep} data-autofocus>
          Keep enabled
        </Button>
      </div>
    </Dialog>
  );
}

/** The shell's two confirmations: switching off AI Cleanup or Clipboard paste. */
export const CONFIRMATIONS = {
  "llm-cleanup": {
    title: "Keep AI Cleanup enabled?",
    text: "AI Cleanup improves your transcriptions by fixing grammar, removing filler words, and adding punctuation. This makes your dictated text more polished and professional.",
    keep: "primary",
  },
  "clipboard-paste": {
    title: "Keep Clipboard paste enabled?",
    text: "Clipboard paste automatically inserts your transcribed text into the active app. Without it, text will only be copied to your clipboard and you'll need to paste manually with Ctrl+V.",
    keep: "secondary",
  },
} as const;
