// The Home view's state: the history clear waiting for confirmation, and the
// saved marker (the id of the history entry last saved to the prompt bank).
import { create } from "zustand";

export type ClearRange = "hour" | "day" | "week" | "all";

export interface HomeState {
  pendingClear: ClearRange | null;
  saved: string | null;
}

export const useHomeStore = create<HomeState>()(() => ({ pendingClear: null, saved: null }));
