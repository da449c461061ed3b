import { useEffect } from "react";
import { AboutSplash } from "../features/about/AboutSplash";
import { ModelDownloadBlock } from "../features/models/ModelDownloadBlock";
import { OnboardingDialog } from "../features/onboarding/OnboardingDialog";
import { UpdateButton } from "../features/update/UpdateButton";
import { disableAnyway, keepEnabled } from "./actions";
import { ConfirmDialog, CONFIRMATIONS } from "./ConfirmDialog";
import { Header } from "./Header";
import { useMainWindowStore } from "./mainWindowStore";
import { mountMainWindow } from "./mount";
import { Sidebar } from "./Sidebar";
import { StartupErrorNotice } from "./StartupErrorNotice";
import { STARTUP_STEPS } from "./startup";
import { VIEW_TABLE } from "./views";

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
  const { title, text, keep } = CONFIRMATIONS[pending];
  return <ConfirmDialog title={title} text={text} keep={keep} onDisable={disableAnyway} onKeep={keepEnabled} />;
}

export function MainWindowApp() {
  useEffect(() => mountMainWindow(STARTUP_STEPS), []);
  return (
    <div className="flex h-full flex-col text-gray-900 dark:text-gray-100">
      <Header UpdateButton={UpdateButton} />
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
