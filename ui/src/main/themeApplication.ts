// Applies the chosen theme to the document: the dark class, the palette
// attribute and the window background; follows the OS while the theme is "system".
import { fallbackBackground, isNamedPalette, resolveTheme } from "../lib/theme";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  return window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(theme: string): void {
  const root = document.documentElement;
  const { dark, palette } = resolveTheme(theme, systemPrefersDark());
  root.classList.toggle("dark", dark);
  if (palette) root.setAttribute("data-theme", palette);
  else root.removeAttribute("data-theme");

  let background = fallbackBackground(dark);
  if (isNamedPalette(theme)) {
    void root.offsetHeight; // make the browser apply the new attribute before reading the variable
    const fromPalette = getComputedStyle(root).getPropertyValue("--theme-bg").trim();
    if (fromPalette) background = fromPalette;
  }
  document.body.style.background = background;
  const rootElement = document.getElementById("root");
  if (rootElement) rootElement.style.background = background;
}

/** Applies `theme` now; for "system" also on every change of the OS preference until the returned stop. */
export function followTheme(theme: string): () => void {
  applyTheme(theme);
  if (theme !== "system") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const onChange = () => applyTheme("system");
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
