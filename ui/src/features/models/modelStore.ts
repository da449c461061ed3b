// The two downloadable models as the page shows them (whether each is present,
// and its progress, live in SettingsStore): whether a download runs, why the
// last one failed, and the local cleanup model's size label.
import { create } from "zustand";

export interface ModelState {
  modelDownloading: boolean;
  llmDownloading: boolean;
  /** The error text of the speech model's last failed download; null once one starts again. */
  modelError: string | null;
  /** The same for the local cleanup model. */
  llmError: string | null;
  /** The local cleanup model's size label ("~368MB"), empty until loaded. */
  llmModelSize: string;
}

export const useModelStore = create<ModelState>()(() => ({
  modelDownloading: false,
  llmDownloading: false,
  modelError: null,
  llmError: null,
  llmModelSize: "",
}));
