// What the main window does once when its page mounts, in this order: push the
// recording settings, subscribe to the backend's events (the store's notices
// among them), apply the theme, run the start-up work, push the sound settings
// and the input device. Later changes of the stored settings are pushed again
// as they happen.
import { errorText, listen, type Unlisten } from "../shell";
import { useSettingsStore } from "../stores/settingsStore";
import { onLlmDownloadProgress, onModelDownloadProgress } from "../features/models/actions";
import {
  pushAudioDevice, pushRecordingConfig, pushSoundConfig, recordingArgs, soundArgs,
} from "../features/settings/actions";
import { onDatabaseNotice } from "./databaseNotice";
import { followTheme } from "./themeApplication";
import { handleRecordingState, LevelPoller } from "./recordingEvents";

function sameValues(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  return Object.keys(a).every((k) => a[k] === b[k]);
}

/** Work that runs at mount between the event subscriptions and the sound push (start-up loads). */
export type StartupStep = () => (() => void) | void;

/** Mounts the main window's behaviour; returns the teardown (unsubscribe, stop timers). */
export function mountMainWindow(startupSteps: StartupStep[] = []): () => void {
  const teardown: (() => void)[] = [];
  const unlistens: Promise<Unlisten | undefined>[] = [];
  const subscribe = (p: Promise<Unlisten>, name: string) =>
    unlistens.push(p.catch((e) => {
      console.error(`Failed to listen to ${name}:`, errorText(e));
      return undefined;
    }));

  const settings = useSettingsStore.getState();

  // 1. Recording settings.
  pushRecordingConfig(settings);

  // 2. Speech-model progress and recording state.
  subscribe(listen("model-download-progress", (p) => onModelDownloadProgress(p.percentage)), "model-download-progress");
  const poller = new LevelPoller();
  teardown.push(() => poller.stop());
  subscribe(listen("recording-state-changed", (p) => handleRecordingState(p, poller)), "recording-state-changed");

  // The store's notices while running (a repair): shown at once, and the lists loaded again.
  subscribe(listen("database-notice", () => void onDatabaseNotice()), "database-notice");

  // 3. Theme, followed on every change of the setting.
  let stopTheme = followTheme(settings.theme);
  teardown.push(() => stopTheme());

  // 4. Tray toggle of AI Cleanup and local-model progress.
  subscribe(listen("tray-llm-toggle", (on) => useSettingsStore.getState().setUseLlmCleanup(on === true)),
    "tray-llm-toggle");
  subscribe(listen("llm-model-download-progress", (p) => onLlmDownloadProgress(p.percentage)),
    "llm-model-download-progress");

  // 5. Start-up work (initial loads, permissions, update check).
  for (const step of startupSteps) {
    const stop = step();
    if (stop) teardown.push(stop);
  }

  // 6. Sound settings and input device.
  pushSoundConfig(settings);
  pushAudioDevice(settings.selectedDevice);

  // Later changes: push again when one of the pushed fields changed.
  teardown.push(useSettingsStore.subscribe((now, before) => {
    if (now.theme !== before.theme) {
      stopTheme();
      stopTheme = followTheme(now.theme);
    }
    if (!sameValues(recordingArgs(now), recordingArgs(before))) pushRecordingConfig(now);
    if (!sameValues(soundArgs(now), soundArgs(before))) pushSoundConfig(now);
  }));

  return () => {
    for (const stop of teardown.reverse()) stop();
    for (const p of unlistens) p.then((unlisten) => unlisten?.());
  };
}
