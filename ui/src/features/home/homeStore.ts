// The Home view's state: the history clear waiting for confirmation, the
// saved marker (the id of the history entry last saved to the prompt bank),
// and why the last clear or save failed.
import { create } from "zustand";

export type ClearRange = "hour" | "day" | "week" | "all";

export interface HomeState {
  pendingClear: ClearRange | null;
  saved: string | null;
  /** Why the last clear or save to the prompt bank failed; null once one works. */
  error: string | null;
}

export const useHomeStore = create<HomeState>()(() => ({ pendingClear: null, saved: null, error: null }));
