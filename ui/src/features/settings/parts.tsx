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

const FACE_CLASS =
  "rounded-md border border-gray-300 bg-white text-gray-900 outline-purple-500 has-[:disabled]:opacity-50 " +
  "has-[:focus-visible]:border-purple-500 has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-offset-1 " +
  "dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100";

export function Select({ id, label, value, options, onChange, disabled, compact }: {
  id: string;
  label?: string;
  value: string;
  options: Option[];
  onChange: (value: string) => void;
  disabled?: boolean;
  /** For narrow columns: smaller text, and the chosen label wraps instead of being cut. */
  compact?: boolean;
}) {
  const list = (className: string) => (
    <select id={id} data-testid={id} className={className} value={value} disabled={disabled}
      onChange={(e) => onChange(e.target.value)}>
      {options.map(([v, text]) => <option key={v} value={v}>{text}</option>)}
    </select>
  );
  return (
    <div className="min-w-0">
      {label ? <FieldLabel htmlFor={id}>{label}</FieldLabel> : null}
      {compact ? (
        // A column too narrow for a label on one line: the chosen label is shown on a face
        // that wraps, and the (transparent) drop-down lies over it to take the clicks and keys.
        <div className={`relative ${FACE_CLASS}`}>
          <span aria-hidden="true" className="drop-down-face block py-1 pl-1 text-[11px] leading-4 [overflow-wrap:anywhere]">
            {options.find(([v]) => v === value)?.[1] ?? "\u00a0"}
          </span>
          {list("absolute inset-0 h-full w-full cursor-pointer opacity-0")}
        </div>
      ) : (
        list(`${SELECT_CLASS} px-2 py-1.5 text-sm`)
      )}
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
