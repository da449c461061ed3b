// State of the main window's frame that lives only while the page does: the
// current view, the pending confirmations, the local-model download and the
// provider settings as last read. Views of the window read and change it.
import { create } from "zustand";

export const VIEWS = ["home", "prompt-bank", "shortcuts", "vocabulary", "stats", "settings"] as const;
export type ViewId = (typeof VIEWS)[number];

export type Confirmation = "llm-cleanup" | "clipboard-paste" | null;

export interface ProviderSettings {
  provider: string;
  model: string | null;
  hasKey: boolean;
}

export interface MainWindowState {
  view: ViewId;
  /** Counts the choices of a view, so choosing the shown one again can create it anew. */
  viewChoice: number;
  confirmation: Confirmation;
  modelDownloading: boolean;
  llmDownloading: boolean;
  llmModelSize: string;
  providerSettings: ProviderSettings;
  profileText: string;
  savedProfileText: string;
  profileLoaded: boolean;
  aboutOpen: boolean;
  updateAvailable: boolean;
  /** Key of the copy button showing its check mark (one per page, shared by the views), or null. */
  copiedKey: string | null;
  setView: (view: ViewId) => void;
  setConfirmation: (confirmation: Confirmation) => void;
  setModelDownloading: (on: boolean) => void;
  setLlmDownloading: (on: boolean) => void;
  setLlmModelSize: (label: string) => void;
  setProviderSettings: (settings: ProviderSettings) => void;
  setProfile: (text: string, saved: string, loaded: boolean) => void;
  setProfileText: (text: string) => void;
  setAboutOpen: (open: boolean) => void;
  setUpdateAvailable: (available: boolean) => void;
  setCopiedKey: (key: string | null) => void;
}

export const useMainWindowStore = create<MainWindowState>()((set) => ({
  view: "home",
  viewChoice: 0,
  confirmation: null,
  modelDownloading: false,
  llmDownloading: false,
  llmModelSize: "",
  providerSettings: { provider: "local", model: "", hasKey: false },
  profileText: "",
  savedProfileText: "",
  profileLoaded: false,
  aboutOpen: true, // the About splash opens at every launch
  updateAvailable: false,
  copiedKey: null,
  setView: (view) => set((s) => ({ view, viewChoice: s.viewChoice + 1 })),
  setConfirmation: (confirmation) => set({ confirmation }),
  setModelDownloading: (modelDownloading) => set({ modelDownloading }),
  setLlmDownloading: (llmDownloading) => set({ llmDownloading }),
  setLlmModelSize: (llmModelSize) => set({ llmModelSize }),
  setProviderSettings: (providerSettings) => set({ providerSettings }),
  setProfile: (profileText, savedProfileText, profileLoaded) => set({ profileText, savedProfileText, profileLoaded }),
  setProfileText: (profileText) => set({ profileText }),
  setAboutOpen: (aboutOpen) => set({ aboutOpen }),
  setUpdateAvailable: (updateAvailable) => set({ updateAvailable }),
  setCopiedKey: (copiedKey) => set({ copiedKey }),
}));
