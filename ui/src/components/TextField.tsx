import type { InputHTMLAttributes, Ref, TextareaHTMLAttributes } from "react";

/** The looks of a text field: border, background, text, placeholder and focus. */
const VARIANTS = {
  /** A field in a view's list (Prompt Bank, Custom Vocabulary): no background of its own. */
  plain:
    "rounded-lg border border-gray-200 bg-transparent py-1.5 text-sm text-gray-900 outline-none " +
    "placeholder:text-gray-400 focus:border-purple-400 dark:border-gray-700 dark:text-gray-100 dark:placeholder:text-gray-500",
  /** A field of a Settings form: a white box. */
  boxed:
    "w-full rounded-md border border-gray-300 bg-white px-2 py-1.5 text-sm text-gray-900 outline-none " +
    "focus:border-purple-500 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100",
  /** The text part of a composite field whose box is drawn around it (search, tags). */
  bare:
    "flex-1 bg-transparent text-gray-900 outline-none placeholder:text-gray-400 dark:text-gray-100 " +
    "dark:placeholder:text-gray-500",
} as const;

export type TextFieldVariant = keyof typeof VARIANTS;

function classes(variant: TextFieldVariant, className: string | undefined): string {
  return className ? `${VARIANTS[variant]} ${className}` : VARIANTS[variant];
}

/**
 * A one-line text field in one of the shared looks. `className` adds what the place needs
 * (width, horizontal padding for "plain", text size for "bare"). People type their own words
 * here, in any script, so the field takes its direction from the text (`dir="auto"`).
 */
export function TextField({ variant, className, ref, ...rest }: InputHTMLAttributes<HTMLInputElement> & {
  variant: TextFieldVariant;
  ref?: Ref<HTMLInputElement>;
}) {
  return <input ref={ref} dir="auto" className={classes(variant, className)} {...rest} />;
}

/** A text area in one of the shared looks; it can be resized in height. Like `TextField`, it takes its direction from the text typed. */
export function TextArea({ variant, className, ref, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement> & {
  variant: Exclude<TextFieldVariant, "bare">;
  ref?: Ref<HTMLTextAreaElement>;
}) {
  return <textarea ref={ref} dir="auto" className={classes(variant, `resize-y${className ? ` ${className}` : ""}`)} {...rest} />;
}
