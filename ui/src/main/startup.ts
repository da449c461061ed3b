// The main window's start-up after the loads: the onboarding gate, registering
// the global shortcuts, the update check and install, the About splash's
// re-opening from the sidebar.
import { checkForUpdate, downloadAndInstallUpdate, errorText, invoke, restartApp } from "../shell";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { markOnboardingComplete, onboardingComplete, useStartupStore } from "../stores/startupStore";
import { checkPermissions, loadInputDevices } from "./permissions";
import { initializeFailed } from "./startupLoads";

async function initGlobalShortcuts(): Promise<void> {
  try {
    await invoke("init_global_shortcuts");
  } catch (e) {
    console.error("Failed to initialize global shortcuts:", errorText(e));
  }
}

/**
 * Shows onboarding when it was never finished or a needed permission is missing; otherwise
 * registers the global shortcuts and lists the input devices.
 */
export async function permissionGate(): Promise<void> {
  const permissions = await checkPermissions();
  if (!onboardingComplete() || !permissions.accessibility || !permissions.microphone) {
    useStartupStore.getState().setOnboardingShown(true);
    return;
  }
  await initGlobalShortcuts();
  await loadInputDevices().catch(initializeFailed);
}

/** "Get started": remembers onboarding as finished, registers the shortcuts, lists the devices, closes. */
let finishing = false;

export async function finishOnboarding(): Promise<void> {
  if (finishing) return; // a second press while the first is finishing
  finishing = true;
  markOnboardingComplete();
  await initGlobalShortcuts();
  await loadInputDevices().catch((e) => console.error("Failed to load audio devices:", errorText(e)));
  useStartupStore.getState().setOnboardingShown(false);
  finishing = false;
}

/** The check at mount: an available update shows the header's update button. */
export function checkUpdateAtMount(): void {
  checkForUpdate().then(
    (update) => {
      if (update?.available) useMainWindowStore.getState().setUpdateAvailable(true);
    },
    (e) => console.error("Failed to check for updates:", errorText(e)),
  );
}

/**
 * The update button: checks again, installs what it finds and restarts. A check that finds
 * nothing ends the updating state and removes the button, as there is nothing to install.
 */
export async function installUpdate(): Promise<void> {
  const startup = useStartupStore.getState();
  if (startup.updating) return;
  startup.setUpdating(true);
  try {
    const update = await checkForUpdate();
    if (!update?.available) {
      useMainWindowStore.getState().setUpdateAvailable(false);
      startup.setUpdating(false);
      return;
    }
    await downloadAndInstallUpdate(update);
    await restartApp();
  } catch (e) {
    console.error("Failed to install update:", errorText(e));
    startup.setUpdating(false);
  }
}

/** The sidebar's "About" opens the splash again without auto-close (never turned on again). */
export function followAboutRequests(): () => void {
  return useMainWindowStore.subscribe((now, before) => {
    if (now.aboutOpen && !before.aboutOpen) {
      const startup = useStartupStore.getState();
      startup.setAboutAutoClose(false);
      startup.setAboutFading(false);
    }
  });
}
