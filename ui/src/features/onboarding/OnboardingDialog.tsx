import { Check, Shield } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { usePermissionStore } from "../permissions/permissionStore";
import { finishOnboarding, grantMicrophone, openAccessibilitySettings, restart } from "./actions";
import { useOnboardingStore } from "./onboardingStore";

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
  const shown = useOnboardingStore((s) => s.shown);
  const { microphone, accessibility } = usePermissionStore((s) => s.permissions);
  if (!shown) return null;
  let step: "microphone" | "accessibility" | "done" = "done";
  if (!microphone) step = "microphone";
  else if (!accessibility) step = "accessibility";
  return (
    <Dialog testId="onboarding" label="Welcome to Quirn" data-step={step} className="flex flex-col gap-3">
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
          <Button variant="ghost" onClick={restart} className="self-center rounded-lg px-3 py-1 text-sm font-medium">
            Restart App
          </Button>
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
    </Dialog>
  );
}
