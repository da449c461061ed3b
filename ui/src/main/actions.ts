// What the frame does: shows a view, starts a window drag, asks before a
// sidebar switch turns off, and dismisses the strip under the header.
import { startDragging } from "../shell";
import { useSettingsStore } from "../stores/settingsStore";
import { loadSettingsData } from "../features/settings/actions";
import { chooseStats } from "../features/stats/actions";
import { useMainWindowStore, type Confirmation, type ViewId } from "./mainWindowStore";

/** Shows `view`; the first opening of Settings loads its data. */
export function showView(view: ViewId): void {
  if (view === "settings") loadSettingsData();
  if (view === "stats") chooseStats();
  useMainWindowStore.setState({ view });
}

/** Starts moving the window with the pointer (the header's drag region); a refusal is ignored. */
export function startWindowDrag(): void {
  startDragging().catch(() => {});
}

export function askConfirmation(confirmation: Exclude<Confirmation, null>): void {
  useMainWindowStore.setState({ confirmation });
}

/** "Keep enabled": closes the confirmation. */
export function keepEnabled(): void {
  useMainWindowStore.setState({ confirmation: null });
}

/** "Disable anyway": turns the asked switch off and closes the confirmation. */
export function disableAnyway(): void {
  const pending = useMainWindowStore.getState().confirmation;
  if (pending === "llm-cleanup") useSettingsStore.getState().setUseLlmCleanup(false);
  else if (pending === "clipboard-paste") useSettingsStore.getState().setUseClipboardFallback(false);
  keepEnabled();
}

/** The strip's "Dismiss": the notice stays while the store is only read (that strip cannot be closed). */
export function dismissLoadError(): void {
  if (useMainWindowStore.getState().readOnly) useMainWindowStore.setState({ loadError: null });
  else useMainWindowStore.setState({ loadError: null, notice: null });
}
