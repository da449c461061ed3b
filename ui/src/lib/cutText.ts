// Cutting text to a number of UTF-16 code units without leaving half of a
// character that needs two of them (a surrogate pair): such a half cannot
// travel to the backend as valid text.

/** The first `max` UTF-16 code units of `text`, one fewer when the cut would split a surrogate pair. */
export function cutUtf16(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = Math.max(0, max);
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

export const TITLE_LENGTH = 50;

/** The title of a text saved as it is (a history entry): its first 50 code units, then "..." when it is longer. */
export function titleOf(text: string): string {
  return text.length > TITLE_LENGTH ? `${cutUtf16(text, TITLE_LENGTH)}...` : text;
}

/** A prompt's title: the trimmed text's first 50 code units, then "..." when it is longer. */
export function promptTitle(text: string): string {
  return titleOf(text.trim());
}
