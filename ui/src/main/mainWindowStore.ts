// The frame's own state, for the life of the page: the view shown, the
// confirmation asked before a sidebar switch turns off, and the text of a
// failed start-up load or of the store's start-up notice shown under the header.
import { create } from "zustand";

export const VIEWS = ["home", "prompt-bank", "shortcuts", "vocabulary", "stats", "settings"] as const;
export type ViewId = (typeof VIEWS)[number];

export type Confirmation = "llm-cleanup" | "clipboard-paste" | null;

export interface MainWindowState {
  view: ViewId;
  confirmation: Confirmation;
  /** The text of a failed start-up load, shown until dismissed; null when none failed. */
  loadError: string | null;
  /** What the store said at start-up (a damaged database set aside), shown until dismissed; null when nothing. */
  notice: string | null;
}

export const useMainWindowStore = create<MainWindowState>()(() => ({
  view: "home",
  confirmation: null,
  loadError: null,
  notice: null,
}));
