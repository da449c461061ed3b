// Colour themes of the main window: which ids exist, which are light, which
// carry a named palette. The palettes' values live in styles/palettes.css.

export const THEME_IDS = [
  "system", "light", "dark", "dracula", "mocha", "synthwave", "sunset", "cream", "ocean", "tokyo",
] as const;
export type ThemeId = (typeof THEME_IDS)[number];

export const THEME_LABELS: Record<ThemeId, string> = {
  system: "System", light: "Light", dark: "Dark", dracula: "Dracula", mocha: "Mocha",
  synthwave: "Hot Pink", sunset: "Grape", cream: "Cream", ocean: "Ocean", tokyo: "Lemon Pop",
};

const LIGHT_THEMES = new Set(["light", "cream", "ocean", "tokyo"]);

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && (THEME_IDS as readonly string[]).includes(value);
}

/** Every id other than "system", "light" and "dark" names a palette. */
export function isNamedPalette(theme: string): boolean {
  return theme !== "system" && theme !== "light" && theme !== "dark";
}

/** Dark appearance: never for a light theme, the OS preference for "system", else always. */
export function isDarkTheme(theme: string, systemPrefersDark: boolean): boolean {
  if (LIGHT_THEMES.has(theme)) return false;
  if (theme === "system") return systemPrefersDark;
  return true;
}

export interface ThemeResolution {
  dark: boolean;
  /** The `data-theme` attribute, or null for none. */
  palette: string | null;
}

export function resolveTheme(theme: string, systemPrefersDark: boolean): ThemeResolution {
  return {
    dark: isDarkTheme(theme, systemPrefersDark),
    palette: isNamedPalette(theme) ? theme : null,
  };
}

/** The window background when no palette supplies `--theme-bg`. */
export function fallbackBackground(dark: boolean): string {
  return dark ? "#020617" : "#ffffff";
}
