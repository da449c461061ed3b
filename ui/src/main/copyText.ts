import { useMainWindowStore } from "../stores/mainWindowStore";

export const COPIED_MARK_MS = 1500;

/**
 * Writes `text` to the clipboard without waiting for it and shows the check mark of the
 * copy button `key` for 1.5 s. A failed write is not reported: the mark shows all the same.
 */
export function copyText(key: string, text: string): void {
  try {
    navigator.clipboard.writeText(text).catch(() => {});
  } catch {
    // No clipboard in this context: nothing to report.
  }
  useMainWindowStore.getState().setCopiedKey(key);
  setTimeout(() => useMainWindowStore.getState().setCopiedKey(null), COPIED_MARK_MS);
}
