// The title a text gets when it is saved to the prompt bank: its first 50
// UTF-16 code units and "..." when it is longer. The cut never splits a
// surrogate pair: when the last kept unit would be a high surrogate, the cut
// moves one unit earlier, so an emoji at the boundary is dropped whole.
export const TITLE_LIMIT = 50;

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;

/** `text` cut to at most `limit` code units on a character boundary, with "..." when it was cut. */
export function promptTitle(text: string, limit = TITLE_LIMIT): string {
  if (text.length <= limit) return text;
  const end = isHighSurrogate(text.charCodeAt(limit - 1)) ? limit - 1 : limit;
  return `${text.slice(0, end)}...`;
}
