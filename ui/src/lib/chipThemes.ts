// The overlay chip's colour themes, in their order; "random" steps through them.
export interface ChipTheme {
  bg: string;
  textMuted: string;
  bar: string;
  dot: string;
  spinner: string;
  brand: string;
}

export const CHIP_THEMES: Record<string, ChipTheme> = {
  midnight: { bg: "#000000", textMuted: "rgba(255,255,255,0.6)", bar: "#ffffff", dot: "#ef4444", spinner: "#ffffff", brand: "#c084fc" },
  lemon: { bg: "#facc15", textMuted: "rgba(0,0,0,0.6)", bar: "#1a1a1a", dot: "#dc2626", spinner: "#1a1a1a", brand: "#7c3aed" },
  hotpink: { bg: "#ec4899", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#ffffff", spinner: "#ffffff", brand: "#fde68a" },
  lime: { bg: "#22c55e", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#ef4444", spinner: "#ffffff", brand: "#052e16" },
  electric: { bg: "#6366f1", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#fbbf24", spinner: "#ffffff", brand: "#fde68a" },
  sunset: { bg: "#f97316", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#ffffff", spinner: "#ffffff", brand: "#7c2d12" },
  ocean: { bg: "#0891b2", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#ef4444", spinner: "#ffffff", brand: "#ecfeff" },
  berry: { bg: "#9333ea", textMuted: "rgba(255,255,255,0.7)", bar: "#ffffff", dot: "#f472b6", spinner: "#ffffff", brand: "#fde68a" },
  slate: { bg: "#475569", textMuted: "rgba(255,255,255,0.6)", bar: "#ffffff", dot: "#ef4444", spinner: "#ffffff", brand: "#38bdf8" },
};

export const CHIP_THEME_IDS = Object.keys(CHIP_THEMES);
/** Values the `chipTheme` setting may hold. */
export const CHIP_THEME_SETTINGS: readonly string[] = [...CHIP_THEME_IDS, "random"];
