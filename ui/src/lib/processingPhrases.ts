// The phrases shown while a dictation is processed (the overlay chip and the
// main window's processing animation share them), and how the next one is drawn.

/** For every mode other than "prompt_refine". */
export const PROCESSING_PHRASES: readonly string[] = [
  "Deciphering", "Unscrambling", "Translating brainwaves", "Polishing words", "Untangling speech",
  "Smoothing syllables", "Wrangling vowels", "Herding consonants", "Sculpting sentences", "Tuning prose",
  "Distilling thoughts", "Refining babble", "De-waffling", "Spellweaving", "Word-smithing",
  "Punctuating vibes", "Grammar-whispering", "Syntax surfing",
];

/** For the "prompt_refine" mode. */
export const REFINE_PHRASES: readonly string[] = [
  "Sharpening prompt", "Forging ideas", "Crystallising thoughts", "Prompt-crafting", "Idea-smithing",
  "Brewing brilliance", "Refining sparks", "Honing vision", "Distilling genius",
];

export const phrasesFor = (mode: string): readonly string[] =>
  mode === "prompt_refine" ? REFINE_PHRASES : PROCESSING_PHRASES;

/**
 * A phrase drawn at random from `list`; with `current` given and more than one phrase to choose
 * from, never `current` again. `random` returns [0, 1) like Math.random.
 */
export function pickPhrase(list: readonly string[], current?: string, random: () => number = Math.random): string {
  const draw = () => list[Math.min(list.length - 1, Math.floor(random() * list.length))];
  let next = draw();
  // A list of one, or a `current` not in the list, cannot repeat; bounded draws keep a stuck
  // random source from hanging the page.
  for (let i = 0; next === current && list.length > 1 && i < 100; i++) next = draw();
  if (next === current && list.length > 1) next = list[(list.indexOf(current) + 1) % list.length];
  return next;
}
