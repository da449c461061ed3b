// The key-capture dialog's state: open or not, the shortcut it changes, the
// combination captured so far and the last refusal.
import { create } from "zustand";

export interface CaptureState {
  open: boolean;
  /** The shortcut being changed; null while adding one. */
  editedId: number | null;
  captured: string | null;
  error: string | null;
}

export const CLOSED: CaptureState = { open: false, editedId: null, captured: null, error: null };

export const useCaptureStore = create<CaptureState>()(() => CLOSED);
