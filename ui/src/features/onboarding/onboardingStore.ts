// Whether the onboarding dialog is shown. Whether onboarding was ever finished
// on this machine is kept in local storage (see actions).
import { create } from "zustand";

export const useOnboardingStore = create<{ shown: boolean }>()(() => ({ shown: false }));
