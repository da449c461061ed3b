// Building blocks shared by the Settings view's sections.
import { Check } from "lucide-react";
import type { ReactNode } from "react";
import type { Option, Swatch } from "./options";

export function Section({ title, aside, children, testId }: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
  testId: string;
}) {
  return (
    <section data-testid={testId} className="overflow-hidden rounded-lg border border-gray-200 dark:border-gray-800">
      <div className="flex items-center justify-between border-b border-gray-200 bg-gray-50 px-3 py-1.5 dark:border-gray-800 dark:bg-gray-800/40">
        <h2 className="text-[11px] font-semibold tracking-wide text-gray-500 uppercase dark:text-gray-400">{title}</h2>
        {aside}
      </div>
      <div className="space-y-3 p-3">{children}</div>
    </section>
  );
}

export function FieldLabel({ children, htmlFor }: { children: ReactNode; htmlFor?: string }) {
  return <label htmlFor={htmlFor} className="mb-1 block text-xs font-medium text-gray-600 dark:text-gray-400">{children}</label>;
}

const SELECT_CLASS =
  "w-full rounded-md border border-gray-300 bg-white text-gray-900 outline-none " +
  "focus:border-purple-500 disabled:opacity-50 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100";

export function Select({ id, label, value, options, onChange, disabled, compact }: {
  id: string;
  label?: string;
  value: string;
  options: Option[];
  onChange: (value: string) => void;
  disabled?: boolean;
  /** Smaller text and padding, for narrow columns. */
  compact?: boolean;
}) {
  const size = compact ? " px-1.5 py-1 text-xs" : " px-2 py-1.5 text-sm";
  return (
    <div className="min-w-0">
      {label ? <FieldLabel htmlFor={id}>{label}</FieldLabel> : null}
      <select id={id} data-testid={id} className={SELECT_CLASS + size} value={value} disabled={disabled}
        onChange={(e) => onChange(e.target.value)}>
        {options.map(([v, text]) => <option key={v} value={v}>{text}</option>)}
      </select>
    </div>
  );
}

/** A slider over whole numbers with the number at its right. */
export function Slider({ id, label, value, min, max, onChange, disabled }: {
  id: string;
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
  disabled?: boolean;
}) {
  return (
    <div className="flex items-center gap-2">
      <input id={id} data-testid={id} type="range" aria-label={label} min={min} max={max} step={1} value={value}
        disabled={disabled} onChange={(e) => onChange(Number(e.target.value))}
        className="min-w-0 flex-1 accent-purple-600 disabled:opacity-40" />
      <span data-testid={`${id}-value`} className="w-6 shrink-0 text-right text-xs text-gray-600 tabular-nums dark:text-gray-400">{value}</span>
    </div>
  );
}

const SELECTED_RING = "0 0 0 1.5px #000, 0 0 0 3px #fff";

/** Rows of round swatches; the selected one carries the double ring and a check mark. */
export function SwatchRows({ rows, selected, onSelect, unselectedShadow, testId }: {
  rows: Swatch[][];
  selected: string;
  onSelect: (id: string) => void;
  unselectedShadow?: string;
  testId: string;
}) {
  return (
    <div className="space-y-2.5">
      {rows.map((row, i) => (
        <div key={i} className="flex justify-between px-1">
          {row.map((s) => {
            const on = s.id === selected;
            return (
              <button key={s.id} type="button" title={s.label} aria-label={s.label} aria-pressed={on}
                data-testid={`${testId}-${s.id}`} onClick={() => onSelect(s.id)}
                className="flex h-8 w-8 items-center justify-center rounded-full"
                style={{ background: s.background, boxShadow: on ? SELECTED_RING : unselectedShadow }}>
                {on ? <Check size={14} strokeWidth={3} color={s.check} /> : null}
              </button>
            );
          })}
        </div>
      ))}
    </div>
  );
}
