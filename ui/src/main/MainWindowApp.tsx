import { useEffect } from "react";
import { useMainWindowStore } from "../stores/mainWindowStore";
import { useSettingsStore } from "../stores/settingsStore";
import { ConfirmDialog, CONFIRMATIONS } from "./ConfirmDialog";
import { Header } from "./Header";
import { mountMainWindow, type StartupStep } from "./mount";
import { Sidebar } from "./Sidebar";
import { runStartupLoads } from "./startupLoads";
import { VIEW_TABLE } from "./views";
import { AboutSplash } from "./AboutSplash";
import { ModelDownloadBlock } from "./ModelDownloadBlock";
import { OnboardingDialog } from "./OnboardingDialog";
import { followMicrophoneForDevices, startPermissionPolling } from "./permissions";
import { checkUpdateAtMount, followAboutRequests, permissionGate } from "./startup";
import { StartupErrorNotice } from "./StartupErrorNotice";
import { UpdateButton } from "./UpdateButton";

/**
 * Start-up work run at mount after the event subscriptions, in this order: permission polling,
 * update check, the loads followed by the onboarding gate, the device list after a microphone grant.
 */
export const STARTUP_STEPS: StartupStep[] = [
  followAboutRequests,
  startPermissionPolling,
  checkUpdateAtMount,
  () => void runStartupLoads(permissionGate),
  followMicrophoneForDevices,
];

function ViewArea() {
  const view = useMainWindowStore((s) => s.view);
  const { title, View, HeaderControl } = VIEW_TABLE[view];
  return (
    <main className="flex w-[320px] min-w-0 flex-1 flex-col">
      <div className="flex h-11 shrink-0 items-center justify-between border-b border-gray-200 px-4 dark:border-gray-800">
        <h1 data-testid="view-title" className="text-sm font-bold text-gray-900 dark:text-gray-100">{title}</h1>
        {HeaderControl ? <HeaderControl /> : null}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <View />
      </div>
    </main>
  );
}

function Confirmation() {
  const pending = useMainWindowStore((s) => s.confirmation);
  if (!pending) return null;
  const close = () => useMainWindowStore.getState().setConfirmation(null);
  const disable = () => {
    if (pending === "llm-cleanup") useSettingsStore.getState().setUseLlmCleanup(false);
    else useSettingsStore.getState().setUseClipboardFallback(false);
    close();
  };
  const { title, text, keepClass } = CONFIRMATIONS[pending];
  return <ConfirmDialog title={title} text={text} keepClass={keepClass} onDisable={disable} onKeep={close} />;
}

export function MainWindowApp() {
  useEffect(() => mountMainWindow(STARTUP_STEPS), []);
  return (
    <div className="flex h-full flex-col text-gray-900 dark:text-gray-100">
      <Header updateButton={<UpdateButton />} />
      <StartupErrorNotice />
      <div className="flex min-h-0 flex-1">
        <Sidebar modelBlock={<ModelDownloadBlock />} />
        <ViewArea />
      </div>
      <Confirmation />
      <OnboardingDialog />
      <AboutSplash />
    </div>
  );
}
