// The self-update as the header shows it: whether the check at mount found an
// update, and whether its install is running.
import { create } from "zustand";

export interface UpdateState {
  available: boolean;
  updating: boolean;
}

export const useUpdateStore = create<UpdateState>()(() => ({ available: false, updating: false }));
