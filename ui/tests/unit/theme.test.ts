import { describe, expect, it } from "vitest";
import { resolveTheme, THEME_IDS, THEME_LABELS } from "../../src/lib/theme";

describe("theme resolution", () => {
  it.each([
    // theme, OS prefers dark, dark, data-theme
    ["system", false, false, null],
    ["system", true, true, null],
    ["light", true, false, null],
    ["dark", false, true, null],
    ["dracula", false, true, "dracula"],
    ["mocha", false, true, "mocha"],
    ["synthwave", false, true, "synthwave"],
    ["sunset", false, true, "sunset"],
    ["cream", true, false, "cream"],
    ["ocean", true, false, "ocean"],
    ["tokyo", true, false, "tokyo"],
    ["neon", false, true, "neon"], // unknown ids look dark (the store never keeps one)
  ] as const)("%s (OS dark: %s) -> dark %s, palette %s", (theme, osDark, dark, palette) => {
    expect(resolveTheme(theme, osDark)).toEqual({ dark, palette });
  });

  it("labels every theme for the picker", () => {
    expect(THEME_IDS.map((id) => THEME_LABELS[id])).toEqual([
      "System", "Light", "Dark", "Dracula", "Mocha", "Hot Pink", "Grape", "Cream", "Ocean", "Lemon Pop",
    ]);
  });
});
