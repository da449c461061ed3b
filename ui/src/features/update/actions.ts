// The self-update: the check at mount and the header button's install.
import { checkForUpdate, downloadAndInstallUpdate, errorText, restartApp } from "../../shell";
import { useUpdateStore } from "./updateStore";

/** The check at mount: an available update shows the header's update button. */
export function checkUpdateAtMount(): void {
  checkForUpdate().then(
    (update) => {
      if (update?.available) useUpdateStore.setState({ available: true });
    },
    (e) => console.error("Failed to check for updates:", errorText(e)),
  );
}

/**
 * The update button: checks again, installs what it finds and restarts. A check that finds
 * nothing ends the updating state and removes the button, as there is nothing to install.
 */
export async function installUpdate(): Promise<void> {
  if (useUpdateStore.getState().updating) return;
  useUpdateStore.setState({ updating: true });
  try {
    const update = await checkForUpdate();
    if (!update?.available) {
      useUpdateStore.setState({ available: false, updating: false });
      return;
    }
    await downloadAndInstallUpdate(update);
    await restartApp();
  } catch (e) {
    console.error("Failed to install update:", errorText(e));
    useUpdateStore.setState({ updating: false });
  }
}
