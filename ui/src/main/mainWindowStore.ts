// The frame's own state, for the life of the page: the view shown, the
// confirmation asked before a sidebar switch turns off, the text of a failed
// start-up load or of the store's notice shown under the header, and whether
// the store is only read.
import { create } from "zustand";

export const VIEWS = ["home", "prompt-bank", "shortcuts", "vocabulary", "stats", "settings"] as const;
export type ViewId = (typeof VIEWS)[number];

export type Confirmation = "llm-cleanup" | "clipboard-paste" | null;

export interface MainWindowState {
  view: ViewId;
  confirmation: Confirmation;
  /** The text of a failed start-up load, shown until dismissed; null when none failed. */
  loadError: string | null;
  /**
   * What the store said at start-up or while running (a damaged database set aside, or one that
   * could not be repaired), shown until dismissed; null when nothing.
   */
  notice: string | null;
  /** The store is only read: every change fails, and the strip stays until the next start. */
  readOnly: boolean;
}

export const useMainWindowStore = create<MainWindowState>()(() => ({
  view: "home",
  confirmation: null,
  loadError: null,
  notice: null,
  readOnly: false,
}));
