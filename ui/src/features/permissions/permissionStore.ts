// What the system allows and offers dictation, as the page last heard it: the
// answers of the three permission checks and the input devices.
import { create } from "zustand";
import type { AudioDevice } from "../../shell";

/** The last answers of the three permission checks (all false until the first check). */
export interface PermissionState {
  accessibility: boolean;
  microphone: boolean;
  inputMonitoring: boolean;
}

export interface PermissionStoreState {
  permissions: PermissionState;
  inputDevices: AudioDevice[];
}

export const usePermissionStore = create<PermissionStoreState>()(() => ({
  permissions: { accessibility: false, microphone: false, inputMonitoring: false },
  inputDevices: [],
}));
