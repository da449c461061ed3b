// RecordingStore (memory only): the dictation status shown by the page, the
// input level while recording, the last error and the newest 50 history entries.
import { create } from "zustand";
import type { TranscriptionEntryPayload, TranscriptionRecord } from "../shell";

export const HISTORY_LIMIT = 50;

export type HistoryEntry = TranscriptionEntryPayload & Partial<Pick<TranscriptionRecord, "created_at" | "mode">>;

export interface RecordingStoreState {
  status: string;
  mode: string;
  audioLevel: number;
  errorMessage: string | null;
  history: HistoryEntry[];
  setStatus: (status: string) => void;
  setMode: (mode: string) => void;
  setAudioLevel: (level: number) => void;
  setHistory: (history: HistoryEntry[]) => void;
  setError: (message: string) => void;
  addToHistory: (entry: HistoryEntry) => void;
}

export const useRecordingStore = create<RecordingStoreState>()((set) => ({
  status: "idle",
  mode: "transcribe",
  audioLevel: 0,
  errorMessage: null,
  history: [],
  setStatus: (status) => set({ status }),
  setMode: (mode) => set({ mode }),
  setAudioLevel: (audioLevel) => set({ audioLevel }),
  // However many entries an answer holds, the page keeps the newest 50 the backend promises.
  setHistory: (history) => set({ history: history.slice(0, HISTORY_LIMIT) }),
  setError: (message) => set({ errorMessage: message, status: "error" }),
  addToHistory: (entry) => set((s) => ({ history: [entry, ...s.history].slice(0, HISTORY_LIMIT) })),
}));
