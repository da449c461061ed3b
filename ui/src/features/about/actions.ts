// Opening and closing the About splash.
import { useAboutStore } from "./aboutStore";

/** The sidebar's "About": opens the splash again, without auto-close (never turned on again). */
export function openAbout(): void {
  if (useAboutStore.getState().open) return;
  useAboutStore.setState({ open: true, autoClose: false, fading: false });
}

/** Starts the fade; the splash calls closeAbout when it has faded. */
export function fadeAbout(): void {
  useAboutStore.setState({ fading: true });
}

export function closeAbout(): void {
  useAboutStore.setState({ open: false, fading: false });
}
