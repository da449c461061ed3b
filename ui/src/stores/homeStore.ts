// State of the Home view shared by its content-header menu and its body: the
// history clear waiting for confirmation.
import { create } from "zustand";

export type ClearRange = "hour" | "day" | "week" | "all";

export interface HomeState {
  pendingClear: ClearRange | null;
  setPendingClear: (range: ClearRange | null) => void;
}

export const useHomeStore = create<HomeState>()((set) => ({
  pendingClear: null,
  setPendingClear: (pendingClear) => set({ pendingClear }),
}));
