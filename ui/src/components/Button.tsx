import type { ButtonHTMLAttributes } from "react";

/** The colours of a button: background, text and border, hover included. */
const VARIANTS = {
  /** The purple action: Done, Add, Download, Keep enabled. */
  primary: "bg-purple-500 text-white hover:bg-purple-400 dark:text-gray-900",
  /** A quiet filled action beside a dialog's ghost button. */
  secondary: "bg-gray-200 text-gray-900 hover:bg-gray-300 dark:bg-gray-700 dark:text-gray-100 dark:hover:bg-gray-600",
  /** A form's main action, dark on light and light on dark: Save. */
  strong: "bg-gray-900 text-white hover:bg-gray-700 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-gray-300",
  /** A form's other actions: Test, Regenerate. */
  outline: "border border-gray-300 text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800",
  /** An action that destroys data, confirmed first. */
  danger: "bg-red-500 text-white hover:bg-red-600 dark:text-gray-900 dark:hover:bg-red-400",
  /** A destructive action among a form's outline buttons. */
  "danger-outline": "border border-red-300 text-red-600 hover:bg-red-50 dark:border-red-800 dark:text-red-400 dark:hover:bg-red-950/40",
  /** A destructive action set as text. */
  "danger-ghost": "text-red-500 hover:bg-red-50 dark:hover:bg-red-900/30",
  /** Text only, a background on hover: Cancel, Disable anyway, New. */
  ghost: "text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800",
  /** A download's progress in place of its button, keeping the button's focus: purple text. */
  progress: "cursor-default text-purple-500",
} as const;

/** Shape, padding and text of the two sizes; without a size the caller's class gives them. */
const SIZES = {
  /** A dialog's actions. */
  md: "rounded-lg px-3 py-1.5 text-sm font-semibold",
  /** A form's actions in the Settings view. */
  sm: "rounded-md px-3 py-1.5 text-xs font-semibold",
} as const;

export type ButtonVariant = keyof typeof VARIANTS;
export type ButtonSize = keyof typeof SIZES;

/**
 * A button (type "button" unless given) in one of the shared looks. `className` adds what the
 * place needs (layout, a disabled look, or shape and padding where `size` is left out); it must
 * not repeat a property the variant or size sets.
 */
export function Button({ variant, size, className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & {
  variant: ButtonVariant;
  size?: ButtonSize;
}) {
  const classes = [size ? SIZES[size] : "", VARIANTS[variant], className ?? ""].filter((c) => c !== "").join(" ");
  return <button type={type} className={classes} {...rest} />;
}
