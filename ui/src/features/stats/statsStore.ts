// How often Stats was chosen in the sidebar: each choice, also of the shown
// view, creates the view anew and loads the figures again.
import { create } from "zustand";

export const useStatsStore = create<{ choice: number }>()(() => ({ choice: 0 }));
