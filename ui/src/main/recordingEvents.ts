// Keeps RecordingStore in step with "recording-state-changed" and polls the
// input level every 100 ms between "recording" and the next stop state.
import { invoke, type RecordingStateEvent } from "../shell";
import { useRecordingStore } from "../stores/recordingStore";
import { recheckSpeechModel } from "../features/models/actions";

const LEVEL_POLL_MS = 100;

export class LevelPoller {
  private timer: ReturnType<typeof setInterval> | null = null;

  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => {
      invoke("get_audio_level").then(
        (level) => useRecordingStore.getState().setAudioLevel(level),
        () => {}, // a failed poll keeps the last level
      );
    }, LEVEL_POLL_MS);
  }

  stop(): void {
    if (this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
    useRecordingStore.getState().setAudioLevel(0);
  }

  get running(): boolean {
    return this.timer !== null;
  }
}

export function handleRecordingState(payload: RecordingStateEvent, poller: LevelPoller): void {
  const store = useRecordingStore.getState();
  store.setStatus(payload.state);
  if (payload.mode) store.setMode(payload.mode);
  switch (payload.state) {
    case "recording":
      poller.start();
      break;
    case "processing":
    case "idle":
      poller.stop();
      break;
    case "success":
      if (payload.entry) {
        // An entry the store refused is shown as not saved.
        const { id, text, timestamp, duration, saved } = payload.entry;
        store.addToHistory(saved === false ? { id, text, timestamp, duration, saved } : { id, text, timestamp, duration });
      }
      void recheckSpeechModel();
      break;
    case "error":
      poller.stop();
      if (payload.error) store.setError(payload.error);
      void recheckSpeechModel();
      break;
  }
}
