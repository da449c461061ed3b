// The choices the Settings view offers: swatches, input devices, languages,
// cleanup modes, providers and their models.

export interface Swatch {
  id: string;
  label: string;
  background: string;
  check: string;
}

/** Colour themes, two rows of five. */
export const THEME_SWATCHES: Swatch[][] = [
  [
    { id: "system", label: "System", background: "linear-gradient(135deg, #ffffff 50%, #111827 50%)", check: "#9333ea" },
    { id: "light", label: "Light", background: "linear-gradient(135deg, #ffffff, #c7d2fe)", check: "#6d28d9" },
    { id: "dark", label: "Dark", background: "linear-gradient(135deg, #1f2937, #4b5563)", check: "#ffffff" },
    { id: "dracula", label: "Dracula", background: "linear-gradient(135deg, #282a36, #bd93f9)", check: "#50fa7b" },
    { id: "mocha", label: "Mocha", background: "linear-gradient(135deg, #1e1e2e, #cba6f7)", check: "#a6e3a1" },
  ],
  [
    { id: "cream", label: "Cream", background: "linear-gradient(135deg, #fdf8ef, #f5e6c8)", check: "#78350f" },
    { id: "ocean", label: "Ocean", background: "linear-gradient(135deg, #dbeafe, #60a5fa)", check: "#ffffff" },
    { id: "tokyo", label: "Lemon Pop", background: "#fde047", check: "#713f12" },
    { id: "synthwave", label: "Hot Pink", background: "#ec4899", check: "#ffffff" },
    { id: "sunset", label: "Grape", background: "#9333ea", check: "#fde68a" },
  ],
];

const WHITE = "#ffffff";

/** Overlay chip themes, two rows of five. */
export const CHIP_SWATCHES: Swatch[][] = [
  [
    { id: "midnight", label: "Midnight", background: "#000000", check: WHITE },
    { id: "lemon", label: "Lemon", background: "#facc15", check: "#000000" },
    { id: "hotpink", label: "Hot Pink", background: "#ec4899", check: WHITE },
    { id: "lime", label: "Lime", background: "#22c55e", check: WHITE },
    { id: "electric", label: "Electric", background: "#6366f1", check: WHITE },
  ],
  [
    { id: "sunset", label: "Sunset", background: "#f97316", check: WHITE },
    { id: "ocean", label: "Ocean", background: "#0891b2", check: WHITE },
    { id: "berry", label: "Berry", background: "#9333ea", check: WHITE },
    { id: "slate", label: "Slate", background: "#475569", check: WHITE },
    {
      id: "random",
      label: "Random",
      background: "conic-gradient(#000000, #facc15, #ec4899, #22c55e, #6366f1, #f97316, #0891b2, #9333ea, #475569, #000000)",
      check: WHITE,
    },
  ],
];

export type Option = [value: string, label: string];

/** Speech languages, in the order the list shows them. */
export const LANGUAGES: Option[] = [
  ["en", "English"], ["auto", "Auto-detect"], ["zh", "Chinese"], ["de", "German"], ["es", "Spanish"],
  ["ru", "Russian"], ["ko", "Korean"], ["fr", "French"], ["ja", "Japanese"], ["pt", "Portuguese"],
  ["tr", "Turkish"], ["pl", "Polish"], ["ca", "Catalan"], ["nl", "Dutch"], ["ar", "Arabic"],
  ["sv", "Swedish"], ["it", "Italian"], ["id", "Indonesian"], ["hi", "Hindi"], ["fi", "Finnish"],
  ["vi", "Vietnamese"], ["he", "Hebrew"], ["uk", "Ukrainian"], ["el", "Greek"], ["ms", "Malay"],
  ["cs", "Czech"], ["ro", "Romanian"], ["da", "Danish"], ["hu", "Hungarian"], ["ta", "Tamil"],
  ["no", "Norwegian"], ["th", "Thai"], ["ur", "Urdu"], ["hr", "Croatian"], ["bg", "Bulgarian"],
  ["lt", "Lithuanian"], ["la", "Latin"], ["mi", "Maori"], ["ml", "Malayalam"], ["cy", "Welsh"],
  ["sk", "Slovak"], ["te", "Telugu"], ["fa", "Persian"], ["lv", "Latvian"], ["bn", "Bengali"],
  ["sr", "Serbian"], ["az", "Azerbaijani"], ["sl", "Slovenian"], ["kn", "Kannada"], ["et", "Estonian"],
  ["mk", "Macedonian"], ["ka", "Georgian"], ["tl", "Tagalog"], ["sw", "Swahili"],
];

/**
 * "Default" (the empty value, standing for none) and the listed devices; a stored device
 * that is not listed is shown as "<name> (unavailable)" so a failing dictation shows why.
 */
export function deviceOptions(devices: { name: string }[], selected: string | null): Option[] {
  const options: Option[] = [["", "Default"], ...devices.map((d): Option => [d.name, d.name])];
  if (selected !== null && !devices.some((d) => d.name === selected)) options.push([selected, `${selected} (unavailable)`]);
  return options;
}

/** The note under the language list; none for English. */
export function languageNote(language: string): string | null {
  if (language === "en") return null;
  const start = language === "auto" ? "Auto-detect requires" : "Non-English languages require";
  return `${start} the multilingual model (~142 MB). It will be downloaded automatically on first use.`;
}

export const CLEANUP_MODES: Option[] = [
  ["general", "General"], ["email", "Email"], ["formal", "Formal"], ["casual", "Casual"], ["code", "Code"],
];

export const CLEANUP_LOCALES: Option[] = [["us", "US English"], ["uk", "UK English"]];

export const PROVIDERS: Option[] = [
  ["local", "Local (Qwen 0.5B)"], ["anthropic", "Anthropic"], ["openai", "OpenAI"],
  ["google", "Google Gemini"], ["openrouter", "OpenRouter"],
];

export const PROVIDER_MODELS: Record<string, Option[]> = {
  anthropic: [
    ["claude-sonnet-4-6", "Claude Sonnet 4.6"],
    ["claude-opus-4-6", "Claude Opus 4.6"],
    ["claude-haiku-4-5-20251001", "Claude Haiku 4.5"],
    ["claude-sonnet-4-5-20250929", "Claude Sonnet 4.5"],
    ["claude-sonnet-4-20250514", "Claude Sonnet 4"],
  ],
  openai: [
    ["gpt-5.4-mini", "GPT-5.4 Mini"],
    ["gpt-5.4-nano", "GPT-5.4 Nano"],
    ["gpt-5.4", "GPT-5.4"],
    ["gpt-5.4-pro", "GPT-5.4 Pro"],
    ["gpt-5.3-chat", "GPT-5.3 Chat"],
  ],
  google: [
    ["gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview"],
    ["gemini-3-flash-preview", "Gemini 3 Flash Preview"],
    ["gemini-3.1-flash-lite-preview", "Gemini 3.1 Flash Lite Preview"],
    ["gemini-2.5-flash", "Gemini 2.5 Flash"],
    ["gemini-2.5-flash-lite", "Gemini 2.5 Flash Lite"],
    ["gemini-2.5-pro", "Gemini 2.5 Pro"],
  ],
  openrouter: [
    ["anthropic/claude-sonnet-4.6", "Claude Sonnet 4.6"],
    ["anthropic/claude-opus-4.6", "Claude Opus 4.6"],
    ["openai/gpt-5.4-mini", "GPT-5.4 Mini"],
    ["openai/gpt-5.4-nano", "GPT-5.4 Nano"],
    ["openai/gpt-5.4", "GPT-5.4"],
    ["openai/gpt-5.4-pro", "GPT-5.4 Pro"],
    ["google/gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview"],
    ["google/gemini-3-flash-preview", "Gemini 3 Flash Preview"],
    ["mistralai/mistral-small-2603", "Mistral Small 4"],
    ["qwen/qwen3.6-plus:free", "Qwen 3.6 Plus (Free)"],
  ],
};

/** The model a provider starts with when it is chosen. */
export const MODEL_PRESETS: Record<string, string> = {
  local: "",
  anthropic: "claude-sonnet-4-20250514",
  openai: "gpt-4.1-mini",
  google: "gemini-2.5-flash",
  openrouter: "anthropic/claude-sonnet-4",
};

/**
 * The provider's models, with a model it does not offer appended as "<model> (custom)",
 * and no model as "Choose a model", so the list always shows the value that "Save" sends.
 */
export function modelOptions(provider: string, model: string): Option[] {
  const offered = PROVIDER_MODELS[provider] ?? [];
  if (model === "") return [["", "Choose a model"], ...offered];
  if (offered.some(([value]) => value === model)) return offered;
  return [...offered, [model, `${model} (custom)`]];
}
