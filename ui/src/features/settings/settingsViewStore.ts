// What the Settings view shows beyond SettingsStore, kept for the life of the
// page so it survives switching views: the cleanup provider as last read or
// chosen, the writing profile being edited, the sound cues offered, and why a
// permission row's settings did not open.
import { create } from "zustand";
import type { SoundInfo } from "../../shell";

export interface ProviderSettings {
  provider: string;
  model: string | null;
  hasKey: boolean;
  /** Why the stored provider's key could not be read (a locked keyring); null when it was read. */
  keyError: string | null;
}

export const useProviderStore = create<ProviderSettings>()(() => ({
  provider: "local",
  model: "",
  hasKey: false,
  keyError: null,
}));

export interface ProfileState {
  /** The text in the field. */
  text: string;
  /** The text the backend holds, as last saved or read. */
  saved: string;
  /** Read once, at the first opening of the view. */
  loaded: boolean;
}

export const useProfileStore = create<ProfileState>()(() => ({ text: "", saved: "", loaded: false }));

export type SoundCategory = "start" | "success" | "processing";
export type SoundOptions = Record<SoundCategory, SoundInfo[]>;

export const useSoundOptionsStore = create<SoundOptions>()(() => ({ start: [], success: [], processing: [] }));

/** Why the settings a permission row opens did not open; null when they did or none was asked. */
export const usePaneErrorStore = create<{ error: string | null }>()(() => ({ error: null }));
