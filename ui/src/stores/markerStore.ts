// The saved marker of the Home view: the id of the history entry last saved to
// the prompt bank, cleared MARKER_MS after it was set, whichever entry it then
// names. (The copied marker shared with the Prompt Bank view is the main
// window's `copiedKey`.)
import { create } from "zustand";

export const MARKER_MS = 1500;

export interface MarkerState {
  saved: string | null;
}

export const useMarkerStore = create<MarkerState>()(() => ({ saved: null }));

/** Sets a marker to `id` and clears it MARKER_MS later. */
export function flashMarker(marker: keyof MarkerState, id: string): void {
  useMarkerStore.setState({ [marker]: id });
  setTimeout(() => useMarkerStore.setState({ [marker]: null }), MARKER_MS);
}
