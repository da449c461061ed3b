import { Check, Shield } from "lucide-react";
import type { ReactNode } from "react";
import { errorText, invoke, requestMicrophonePermission, restartApp } from "../shell";
import { useStartupStore } from "../stores/startupStore";
import { Backdrop } from "./ConfirmDialog";
import { checkPermissions } from "./permissions";
import { finishOnboarding } from "./startup";

async function grantMicrophone(): Promise<void> {
  try {
    await requestMicrophonePermission();
  } catch (e) {
    console.error("Microphone permission request failed:", errorText(e));
  }
  await checkPermissions();
}

async function openAccessibilitySettings(): Promise<void> {
  try {
    await invoke("open_accessibility_settings");
  } catch (e) {
    console.error("Failed to open accessibility settings:", errorText(e));
  }
  await checkPermissions();
}

function restart(): void {
  restartApp().catch((e) => console.error("Failed to restart:", errorText(e)));
}

function Enabled({ children }: { children: ReactNode }) {
  return (
    <p className="flex items-center gap-2 text-sm font-medium text-green-600 dark:text-green-400">
      <Check size={16} strokeWidth={3} />
      {children}
    </p>
  );
}

function StepLine({ children }: { children: ReactNode }) {
  return <p className="text-xs font-semibold text-purple-500">{children}</p>;
}

function Text({ children }: { children: ReactNode }) {
  return <p className="text-sm leading-5 text-gray-600 dark:text-gray-400">{children}</p>;
}

function PrimaryButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="w-full rounded-lg bg-purple-600 px-3 py-2 text-sm font-semibold text-white hover:bg-purple-500"
    >
      {children}
    </button>
  );
}

/** Leads through the microphone and accessibility grants; closes only through "Get started". */
export function OnboardingDialog() {
  const shown = useStartupStore((s) => s.onboardingShown);
  const { microphone, accessibility } = useStartupStore((s) => s.permissions);
  if (!shown) return null;
  let step: "microphone" | "accessibility" | "done" = "done";
  if (!microphone) step = "microphone";
  else if (!accessibility) step = "accessibility";
  return (
    <Backdrop testId="onboarding">
      <div role="dialog" aria-modal="true" aria-label="Welcome to Quirn" data-step={step} className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <Shield size={22} className="text-purple-500" />
          <h2 className="text-base font-bold text-gray-900 dark:text-gray-100">Welcome to Quirn</h2>
        </div>
        {step === "microphone" && (
          <>
            <StepLine>Step 1 of 2</StepLine>
            <Text>Quirn needs access to your microphone to record and transcribe your voice.</Text>
            <PrimaryButton onClick={() => void grantMicrophone()}>Grant Microphone Access</PrimaryButton>
          </>
        )}
        {step === "accessibility" && (
          <>
            <StepLine>Step 2 of 2</StepLine>
            <Enabled>Microphone enabled</Enabled>
            <Text>Quirn needs accessibility permission to paste transcribed text into your apps.</Text>
            <PrimaryButton onClick={() => void openAccessibilitySettings()}>Open Accessibility Settings</PrimaryButton>
            <p className="text-xs text-gray-500 dark:text-gray-400">After enabling, restart the app for changes to take effect.</p>
            <button
              type="button"
              onClick={restart}
              className="self-center rounded-lg px-3 py-1 text-sm font-medium text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
            >
              Restart App
            </button>
          </>
        )}
        {step === "done" && (
          <>
            <Enabled>Microphone enabled</Enabled>
            <Enabled>Accessibility enabled</Enabled>
            <Text>You're all set! Hold your shortcut key to start dictating.</Text>
            <PrimaryButton onClick={() => void finishOnboarding()}>Get started</PrimaryButton>
          </>
        )}
      </div>
    </Backdrop>
  );
}
