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
