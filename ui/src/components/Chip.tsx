import { X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";

/**
 * The looks of a chip, from the smallest; each on the same grey, with its remove button where it has one.
 * The round ones take half of one line's height as their corner radius (a pill on one line), so a
 * long word wrapped onto more lines stays inside the corners.
 */
const VARIANTS = {
  /** A tag shown on a Prompt Bank row. */
  label: {
    chip: "rounded bg-gray-100 px-1.5 text-[10px] leading-4 text-gray-600 dark:bg-gray-800 dark:text-gray-400",
  },
  /** A tag in the tag field of an editor. */
  tag: {
    chip: "flex items-center gap-0.5 rounded-md bg-gray-100 py-px pl-1.5 pr-0.5 text-xs text-gray-700 dark:bg-gray-800 dark:text-gray-300",
    remove: "rounded p-px text-gray-400 hover:text-gray-700 dark:text-gray-500 dark:hover:text-gray-200",
    icon: 10,
  },
  /** A tag with its count (Stats). */
  count: {
    chip: "flex items-baseline gap-1 rounded-[10px] bg-gray-100 px-2.5 py-0.5 text-xs text-gray-800 dark:bg-gray-800 dark:text-gray-200",
  },
  /** A vocabulary word. */
  word: {
    chip: "flex items-center gap-1 rounded-xl bg-gray-100 py-0.5 pl-2.5 pr-1 text-sm text-gray-800 dark:bg-gray-800 dark:text-gray-200",
    remove:
      "rounded-full p-0.5 text-gray-400 hover:bg-gray-200 hover:text-gray-700 dark:text-gray-500 dark:hover:bg-gray-700 dark:hover:text-gray-200",
    icon: 12,
  },
} as const;

export type ChipVariant = keyof typeof VARIANTS;

/** The remove button of a chip that has one. */
export interface ChipRemove {
  /** The button's accessible name ("Remove <text>"). */
  label: string;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
}

/**
 * A chip: its text (and whatever follows it), then a remove button when `remove` is given. Chips
 * hold people's own words, so the text takes its direction from its first strong letter and a
 * word too long for the line breaks anywhere instead of widening the view.
 */
export function Chip({ variant, testId, remove, children }: {
  variant: ChipVariant;
  testId?: string;
  remove?: ChipRemove;
  children: ReactNode;
}) {
  const look = VARIANTS[variant];
  return (
    <span data-testid={testId} dir="auto" className={`${look.chip} max-w-full [overflow-wrap:anywhere]`}>
      {children}
      {remove && "remove" in look ? (
        <button type="button" aria-label={remove.label} onClick={remove.onClick} className={look.remove}>
          <X size={look.icon} />
        </button>
      ) : null}
    </span>
  );
}
