import type { ReactNode } from "react";

/** A 40 x 20 px pill switch whose 16 px knob moves right when on. */
export function Switch({ on, onChange, onClass, label }: {
  on: boolean;
  onChange: (next: boolean) => void;
  onClass: string;
  label: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={() => onChange(!on)}
      className={`relative h-5 w-10 shrink-0 rounded-full transition-colors ${
        on ? onClass : "bg-gray-300 dark:bg-gray-600"
      }`}
    >
      <span
        className={`absolute left-0.5 top-0.5 h-4 w-4 rounded-full bg-white shadow transition-transform ${
          on ? "translate-x-5" : "translate-x-0"
        }`}
      />
    </button>
  );
}

/** A switch that turns on at once and asks `onAskOff` before turning off. */
export function GuardedSwitch({ label, on, onClass, turnOn, onAskOff }: {
  label: string;
  on: boolean;
  onClass: string;
  turnOn: () => void;
  onAskOff: () => void;
}) {
  return <Switch label={label} on={on} onClass={onClass} onChange={(next) => (next ? turnOn() : onAskOff())} />;
}

/** A row of the sidebar's switch block: the label left, its control right. */
export function SwitchRow({ label, children, testId }: { label: string; children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="flex items-center justify-between py-1.5">
      <span className="text-sm font-medium text-gray-700 dark:text-gray-300">{label}</span>
      {children}
    </div>
  );
}
