// What the overlay chip reads from the settings the main window keeps in local
// storage ("quirn-settings": {"state": {...}, "version": 0}). The overlay only
// reads: it never imports the settings store, whose persistence could write.
import { CHIP_THEMES, CHIP_THEME_IDS, type ChipTheme } from "../lib/chipThemes";

const SETTINGS_KEY = "quirn-settings";
export const DEFAULT_CHIP_THEME = "midnight";
export const DEFAULT_CHIP_OPACITY = 0.9;

/** The stored settings object, or null when missing, not JSON or not an object. */
function readState(storage: Pick<Storage, "getItem"> | undefined): Record<string, unknown> | null {
  try {
    const text = storage?.getItem(SETTINGS_KEY);
    if (!text) return null;
    const envelope: unknown = JSON.parse(text);
    if (!envelope || typeof envelope !== "object") return null;
    const state = (envelope as { state?: unknown }).state;
    return state && typeof state === "object" ? (state as Record<string, unknown>) : null;
  } catch {
    return null; // storage refused, or the text is not JSON
  }
}

const pageStorage = () => {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
};

export interface ChipSettingsReader {
  /** The theme to use; "random" steps through the themes in order, one per call. Never fails. */
  readChipTheme(): ChipTheme;
  /** The stored opacity when it is a number (as it is), else 0.9. Never fails. */
  readChipOpacity(): number;
}

/**
 * A reader over `storage`. The "random" cycle starts at a position drawn once, here, from
 * `random` (each theme equally likely).
 */
export function createChipSettingsReader(
  storage: () => Pick<Storage, "getItem"> | undefined = pageStorage,
  random: () => number = Math.random,
): ChipSettingsReader {
  const count = CHIP_THEME_IDS.length;
  let position = Math.min(count - 1, Math.floor(random() * count));
  return {
    readChipTheme() {
      const stored = readState(storage())?.chipTheme;
      const id = typeof stored === "string" && stored !== "" ? stored : DEFAULT_CHIP_THEME;
      if (id === "random") {
        const theme = CHIP_THEMES[CHIP_THEME_IDS[position]];
        position = (position + 1) % count;
        return theme;
      }
      return Object.hasOwn(CHIP_THEMES, id) ? CHIP_THEMES[id] : CHIP_THEMES[DEFAULT_CHIP_THEME];
    },
    readChipOpacity() {
      const stored = readState(storage())?.chipOpacity;
      return typeof stored === "number" ? stored : DEFAULT_CHIP_OPACITY;
    },
  };
}
