// State of the main window's start-up that lives only while the page does:
// the last permission answers, the onboarding dialog, the input devices and
// sound options loaded for the Settings view, the update in progress, the
// About splash's fade and auto-close and a failed start-up load.
import { create } from "zustand";
import type { AudioDevice, SoundInfo } from "../shell";

/** The last answers of the three permission checks (all false until the first check). */
export interface PermissionState {
  accessibility: boolean;
  microphone: boolean;
  inputMonitoring: boolean;
}

export type SoundCategory = "start" | "success" | "processing";
export type SoundOptions = Record<SoundCategory, SoundInfo[]>;

export const ONBOARDING_KEY = "quirn-onboarding-complete";

export interface StartupState {
  permissions: PermissionState;
  onboardingShown: boolean;
  inputDevices: AudioDevice[];
  soundOptions: SoundOptions;
  updating: boolean;
  aboutFading: boolean;
  aboutAutoClose: boolean;
  /** The text of a failed start-up load, shown until dismissed; null when none failed. */
  loadError: string | null;
  setPermissions: (permissions: PermissionState) => void;
  setOnboardingShown: (shown: boolean) => void;
  setInputDevices: (devices: AudioDevice[]) => void;
  setSoundOptions: (options: SoundOptions) => void;
  setUpdating: (updating: boolean) => void;
  setAboutFading: (fading: boolean) => void;
  setAboutAutoClose: (on: boolean) => void;
  setLoadError: (text: string | null) => void;
}

export const useStartupStore = create<StartupState>()((set) => ({
  permissions: { accessibility: false, microphone: false, inputMonitoring: false },
  onboardingShown: false,
  inputDevices: [],
  soundOptions: { start: [], success: [], processing: [] },
  updating: false,
  aboutFading: false,
  aboutAutoClose: true,
  loadError: null,
  setPermissions: (permissions) => set({ permissions }),
  setOnboardingShown: (onboardingShown) => set({ onboardingShown }),
  setInputDevices: (inputDevices) => set({ inputDevices }),
  setSoundOptions: (soundOptions) => set({ soundOptions }),
  setUpdating: (updating) => set({ updating }),
  setAboutFading: (aboutFading) => set({ aboutFading }),
  setAboutAutoClose: (aboutAutoClose) => set({ aboutAutoClose }),
  setLoadError: (loadError) => set({ loadError }),
}));

/** Whether the user finished onboarding on this machine: any non-empty stored text counts. */
export function onboardingComplete(): boolean {
  try {
    return (window.localStorage.getItem(ONBOARDING_KEY) ?? "") !== "";
  } catch {
    return false;
  }
}

export function markOnboardingComplete(): void {
  try {
    window.localStorage.setItem(ONBOARDING_KEY, "true");
  } catch {
    // Storage refused: onboarding shows again at the next start, which is harmless.
  }
}
