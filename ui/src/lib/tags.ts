// Prompt tags: stored as the compact JSON text of a list of strings.
import type { PromptRecord } from "../shell";

/**
 * The tags in a stored tags text. Only a JSON array of strings counts: text that does not
 * parse, another JSON value or an array holding anything but strings is no tags.
 */
export function parseTags(text: unknown): string[] {
  if (typeof text !== "string") return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value) || !value.every((t) => typeof t === "string")) return [];
  return value as string[];
}

/** The stored form of a tag list: compact JSON ("[]" for none). */
export function tagsText(tags: readonly string[]): string {
  return JSON.stringify(tags);
}

/** Distinct tags of all prompts, in UTF-16 code unit order. */
export function allTags(prompts: readonly PromptRecord[]): string[] {
  const seen = new Set<string>();
  for (const p of prompts) for (const t of parseTags(p.tags)) seen.add(t);
  return [...seen].sort();
}

/** Whether a prompt passes the search: the lower-cased query (not trimmed) in its title, content or tags text. */
export function promptMatches(prompt: PromptRecord, query: string): boolean {
  if (query === "") return true;
  const q = query.toLowerCase();
  const text = (v: unknown) => (typeof v === "string" ? v.toLowerCase() : "");
  return text(prompt.title).includes(q) || text(prompt.content).includes(q) || text(prompt.tags).includes(q);
}

/** Tag suggestions for the field text: tags containing it (either case) and not yet chosen, at most `limit`. */
export function tagSuggestions(field: string, chosen: readonly string[], all: readonly string[], limit = 6): string[] {
  if (field.trim() === "") return [];
  const q = field.toLowerCase();
  return all.filter((t) => t.toLowerCase().includes(q) && !chosen.includes(t)).slice(0, limit);
}
