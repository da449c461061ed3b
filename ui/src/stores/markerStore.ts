// The short-lived check marks of the main window: the copied marker (shared by
// the Home and Prompt Bank views, so one check mark shows at a time across
// both; the Prompt Bank view names its entries "prompt-" + id) and the saved
// marker of a history entry saved to the prompt bank. Each mark is cleared
// MARKER_MS after it was set, whichever entry the marker then names.
import { create } from "zustand";

export const MARKER_MS = 1500;

export interface MarkerState {
  copied: string | null;
  saved: string | null;
}

export const useMarkerStore = create<MarkerState>()(() => ({ copied: null, saved: null }));

/** Sets a marker to `id` and clears it MARKER_MS later. */
export function flashMarker(marker: keyof MarkerState, id: string): void {
  useMarkerStore.setState({ [marker]: id });
  setTimeout(() => useMarkerStore.setState({ [marker]: null }), MARKER_MS);
}

/**
 * Writes `text` to the clipboard and flashes the copied marker on `id`. The mark shows whether or
 * not the write succeeded: a refused write is not reported.
 */
export function copyWithMarker(text: string, id: string): void {
  try {
    navigator.clipboard.writeText(text).catch(() => {});
  } catch {
    // no clipboard interface in this page
  }
  flashMarker("copied", id);
}
