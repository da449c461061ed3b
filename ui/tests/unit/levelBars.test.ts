import { describe, expect, it } from "vitest";
import { barColor, barOpacity, formatElapsed, mappedLevel, meterFrame } from "../../src/features/home/levelBars";

describe("the main window's level meter", () => {
  it("maps the level: 0 and below are silent, 0.02 and above fill the bars", () => {
    expect(mappedLevel(0)).toBe(0);
    expect(mappedLevel(-1)).toBe(0);
    expect(mappedLevel(Number.NaN)).toBe(0);
    expect(mappedLevel(0.02)).toBe(1);
    expect(mappedLevel(0.5)).toBe(1);
    expect(mappedLevel(0.01)).toBeCloseTo(0.5 ** 0.4);
  });

  it("swings the middle bar between about 46 and 66 px at full level", () => {
    const smoothed = new Array(7).fill(0);
    const heights: number[] = [];
    for (let frame = 0; frame < 600; frame++) heights.push(meterFrame(smoothed, 0.02, frame / 60)[3]);
    const settled = heights.slice(60);
    expect(Math.min(...settled)).toBeGreaterThan(45);
    expect(Math.min(...settled)).toBeLessThan(48);
    expect(Math.max(...settled)).toBeGreaterThan(64);
    expect(Math.max(...settled)).toBeLessThanOrEqual(65.6);
  });

  it("lets every bar sink towards 8 px by 30 % of the distance per frame at level 0", () => {
    const smoothed = new Array(7).fill(1);
    const heights = meterFrame(smoothed, 0, 0);
    expect(smoothed).toEqual(new Array(7).fill(0.7));
    expect(heights[0]).toBeCloseTo(8 + 0.7 * 48);
    for (let i = 0; i < 100; i++) meterFrame(smoothed, 0, i);
    for (const height of meterFrame(smoothed, 0, 0)) expect(height).toBeCloseTo(8, 6);
  });

  it("colours the bars from red in the middle to blue at the ends", () => {
    expect([3, 2, 1, 0].map(barColor)).toEqual([
      "rgb(239, 68, 68)", "rgb(202, 85, 125)", "rgb(166, 101, 181)", "rgb(129, 118, 238)",
    ]);
    expect(barColor(4)).toBe(barColor(2));
    expect(barOpacity(8)).toBe(0.5);
    expect(barOpacity(32)).toBe(0.75);
    expect(barOpacity(65.6)).toBe(1);
  });

  it.each([[0, "0:00"], [7, "0:07"], [65, "1:05"], [3600, "60:00"]])("shows %i s as %s", (s, text) => {
    expect(formatElapsed(s)).toBe(text);
  });
});
