// What the overlay page asks the backend: it follows the recording state and
// reads the input level while a recording runs.
import { invoke, listen, type RecordingStateEvent } from "../shell";

/**
 * Calls `onState` with each "recording-state-changed" payload until the returned stop; a
 * subscription that fails is logged.
 */
export function followRecordingState(onState: (payload: RecordingStateEvent) => void): () => void {
  let unlisten: (() => void) | undefined;
  let gone = false;
  listen("recording-state-changed", onState).then(
    (stop) => (gone ? stop() : (unlisten = stop)),
    (error) => console.error("overlay: cannot follow the recording state:", error),
  );
  return () => {
    gone = true;
    unlisten?.();
  };
}

/** The input level now; null when the call fails or answers anything but a finite number. */
export async function readAudioLevel(): Promise<number | null> {
  try {
    const answer = await invoke("get_audio_level");
    return typeof answer === "number" && Number.isFinite(answer) ? answer : null;
  } catch {
    return null;
  }
}
