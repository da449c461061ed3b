// What the Shortcuts view does: registers the stored shortcuts with the
// system, switches a shortcut's mode, removes one, and runs the key-capture
// dialog that adds or changes one.
import {
  checkAccessibilityPermission, errorText, invoke, requestAccessibilityPermission, type ShortcutRecord,
} from "../../shell";
import { createKeyCapture } from "../../lib/keyCapture";
import { useSettingsStore } from "../../stores/settingsStore";
import { CLOSED, useCaptureStore } from "./captureStore";
import { useShortcutProblemsStore } from "./problemsStore";

export const GRANT_ACCESSIBILITY = "Grant Accessibility permission in System Settings, then try again.";

/**
 * Registers the stored shortcuts with the system; a failure is logged, and the shortcuts that do
 * not work are read so that the page shows them.
 */
export async function initGlobalShortcuts(): Promise<void> {
  try {
    await invoke("init_global_shortcuts");
  } catch (e) {
    console.error("Failed to initialize global shortcuts:", errorText(e));
  }
  await loadShortcutProblems();
}

/** Reads which stored shortcuts do not work, and why. */
export async function loadShortcutProblems(): Promise<void> {
  try {
    useShortcutProblemsStore.setState({ problems: await invoke("get_shortcut_problems") });
  } catch (e) {
    console.error("Failed to load shortcut problems:", errorText(e));
  }
}

/** Switches the shortcut to the other mode when `mode` is not its current one. */
export async function switchMode(record: ShortcutRecord, mode: string): Promise<void> {
  if (mode === record.mode) return;
  const next = record.mode === "prompt_refine" ? "transcribe" : "prompt_refine";
  try {
    const updated = await invoke("update_shortcut", { id: record.id, shortcutStr: record.shortcut_str, mode: next });
    const s = useSettingsStore.getState();
    s.setGlobalShortcuts(s.globalShortcuts.map((r) => (r.id === record.id ? updated : r)));
  } catch (e) {
    console.error("Failed to update shortcut mode:", errorText(e));
    return;
  }
  await loadShortcutProblems();
}

export async function removeShortcut(id: number): Promise<void> {
  try {
    await invoke("remove_shortcut", { id });
    useSettingsStore.getState().removeGlobalShortcut(id);
  } catch (e) {
    console.error("Failed to remove shortcut:", errorText(e));
    return;
  }
  await loadShortcutProblems();
}

/** Opens the dialog for a new shortcut (editedId null) or for changing the one with this id. */
export function openCapture(editedId: number | null): void {
  useCaptureStore.setState({ open: true, editedId, captured: null, error: null });
}

export function cancelCapture(): void {
  useCaptureStore.setState(CLOSED);
}

function modeOf(id: number): string {
  return useSettingsStore.getState().globalShortcuts.find((r) => r.id === id)?.mode ?? "transcribe";
}

/**
 * Stores `text` as the edited shortcut (keeping its mode) or as a new one. On success the list
 * takes the returned record and the dialog closes; a refusal is shown with its text as it came.
 */
async function saveShortcut(text: string, failure: string): Promise<void> {
  const { editedId } = useCaptureStore.getState();
  const settings = useSettingsStore.getState();
  try {
    if (editedId !== null) {
      const record = await invoke("update_shortcut", { id: editedId, shortcutStr: text, mode: modeOf(editedId) });
      settings.setGlobalShortcuts(useSettingsStore.getState().globalShortcuts.map((r) => (r.id === editedId ? record : r)));
    } else {
      settings.addGlobalShortcut(await invoke("add_shortcut", { shortcutStr: text }));
    }
    useCaptureStore.setState({ open: false, editedId: null, error: null, captured: null });
  } catch (e) {
    console.error(failure, errorText(e));
    useCaptureStore.setState({ error: errorText(e), captured: null });
    return;
  }
  // A change also retries the shortcuts whose registration failed.
  await loadShortcutProblems();
}

/** "Fn / Globe" and "Section Key": the special-key listener needs accessibility access. */
export async function saveSpecialKey(text: "Fn" | "§"): Promise<void> {
  if (!(await checkAccessibilityPermission())) {
    await requestAccessibilityPermission();
    useCaptureStore.setState({ error: GRANT_ACCESSIBILITY });
    return;
  }
  await saveShortcut(text, `Failed to add ${text} shortcut:`);
}

/**
 * Listens on the whole window, in the capture phase, while the dialog is open; returns the stop.
 * A capture is sent once: the release of its other keys while the save is on its way sends
 * nothing more.
 */
export function startKeyCapture(): () => void {
  let sent: string | null = null;
  const keys = createKeyCapture();
  const down = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    useCaptureStore.setState({ error: null });
    const text = keys.down(e);
    if (text === null) return;
    sent = null;
    useCaptureStore.setState({ captured: text });
    console.log("Key capture:", JSON.stringify({ code: e.code, key: e.key, keyCode: e.keyCode }));
  };
  const up = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    keys.up(e);
    const { captured } = useCaptureStore.getState();
    if (captured === null || captured === sent) return;
    sent = captured;
    void saveShortcut(captured, "Failed to save shortcut:");
  };
  const blur = () => keys.reset();
  window.addEventListener("keydown", down, true);
  window.addEventListener("keyup", up, true);
  window.addEventListener("blur", blur);
  return () => {
    window.removeEventListener("keydown", down, true);
    window.removeEventListener("keyup", up, true);
    window.removeEventListener("blur", blur);
  };
}
