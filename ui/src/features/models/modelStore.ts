// The two downloadable models as the page shows them (whether each is present,
// and its progress, live in SettingsStore): whether a download runs, and the
// local cleanup model's size label.
import { create } from "zustand";

export interface ModelState {
  modelDownloading: boolean;
  llmDownloading: boolean;
  /** The local cleanup model's size label ("~368MB"), empty until loaded. */
  llmModelSize: string;
}

export const useModelStore = create<ModelState>()(() => ({
  modelDownloading: false,
  llmDownloading: false,
  llmModelSize: "",
}));
