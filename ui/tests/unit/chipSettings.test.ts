import { describe, expect, it } from "vitest";
import { CHIP_THEMES, CHIP_THEME_IDS } from "../../src/lib/chipThemes";
import { createChipSettingsReader } from "../../src/overlay/chipSettings";

const stored = (text: string | null) => () => ({ getItem: (key: string) => (key === "quirn-settings" ? text : null) });
const envelope = (state: unknown) => JSON.stringify({ state, version: 0 });

describe("the chip's stored settings", () => {
  it.each([
    ["nothing stored", null, "midnight", 0.9],
    ["not JSON", "{oops", "midnight", 0.9],
    ["no state", JSON.stringify({ version: 0 }), "midnight", 0.9],
    ["state not an object", JSON.stringify({ state: "x" }), "midnight", 0.9],
    ["empty theme", envelope({ chipTheme: "", chipOpacity: 0.5 }), "midnight", 0.5],
    ["unknown theme", envelope({ chipTheme: "neon" }), "midnight", 0.9],
    ["prototype name", envelope({ chipTheme: "toString" }), "midnight", 0.9],
    ["theme not text", envelope({ chipTheme: 3 }), "midnight", 0.9],
    ["named theme", envelope({ chipTheme: "ocean", chipOpacity: 0.4 }), "ocean", 0.4],
    ["opacity as text", envelope({ chipTheme: "lemon", chipOpacity: "0.5" }), "lemon", 0.9],
    ["opacity out of range kept as it is", envelope({ chipOpacity: 1.5 }), "midnight", 1.5],
  ])("%s", (_name, text, theme, opacity) => {
    const reader = createChipSettingsReader(stored(text));
    expect(reader.readChipTheme()).toBe(CHIP_THEMES[theme]);
    expect(reader.readChipOpacity()).toBe(opacity);
  });

  it("a storage that throws gives the defaults", () => {
    const reader = createChipSettingsReader(() => ({ getItem: () => { throw new Error("denied"); } }));
    expect(reader.readChipTheme()).toBe(CHIP_THEMES.midnight);
    expect(reader.readChipOpacity()).toBe(0.9);
  });

  it("random steps through the themes from a start drawn once, wrapping after slate", () => {
    const reader = createChipSettingsReader(stored(envelope({ chipTheme: "random" })), () => 0.8); // 0.8 * 9 -> 7: berry
    const seen = Array.from({ length: 4 }, () => reader.readChipTheme());
    expect(seen).toEqual(["berry", "slate", "midnight", "lemon"].map((id) => CHIP_THEMES[id]));
  });

  it.each([0, 0.5, 0.999999])("random start %s lies among the nine themes", (draw) => {
    const reader = createChipSettingsReader(stored(envelope({ chipTheme: "random" })), () => draw);
    expect(CHIP_THEME_IDS.map((id) => CHIP_THEMES[id])).toContain(reader.readChipTheme());
  });
});
