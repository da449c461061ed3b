// The About splash: shown at every launch (closing by itself after 4 s) and
// again from the sidebar (staying until "Continue"); it fades before it goes.
import { create } from "zustand";

export interface AboutState {
  open: boolean;
  fading: boolean;
  /** Whether it closes by itself: only the launch splash does. */
  autoClose: boolean;
}

export const useAboutStore = create<AboutState>()(() => ({ open: true, fading: false, autoClose: true }));
