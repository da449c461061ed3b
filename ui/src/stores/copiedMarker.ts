// The copied marker the Home and Prompt Bank views share: the key of the copy
// button showing its check mark, one per page, so one mark shows at a time
// across both views.
import { create } from "zustand";

export const COPIED_MARK_MS = 1500;

export interface CopiedMarker {
  /** Key of the copy button showing its check mark, or null. */
  copiedKey: string | null;
}

export const useCopiedMarker = create<CopiedMarker>()(() => ({ copiedKey: null }));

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
  useCopiedMarker.setState({ copiedKey: key });
  setTimeout(() => useCopiedMarker.setState({ copiedKey: null }), COPIED_MARK_MS);
}
