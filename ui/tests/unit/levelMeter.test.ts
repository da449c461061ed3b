import { describe, expect, it } from "vitest";
import { barOpacity, mappedLevel, stepBars } from "../../src/overlay/levelMeter";

describe("the overlay's level meter", () => {
  it.each([
    [0, 0], [-1, 0], [Number.NaN, 0], [0.01, 0.5], [0.04, 1], [0.3, 1],
  ])("level %s maps to %s", (level, t) => {
    expect(mappedLevel(level)).toBeCloseTo(t, 10);
  });

  it("in silence every bar settles at the least height", () => {
    const smoothed = [0, 0, 0, 0, 0];
    for (let frame = 0; frame < 200; frame++) {
      expect(stepBars(smoothed, 0, frame / 60)).toEqual([4, 4, 4, 4, 4]);
    }
    smoothed.forEach((v) => expect(v).toBeCloseTo(0.15, 5));
  });

  it("eases a quarter of the way per frame towards the weighted, wobbling target", () => {
    const smoothed = [0, 0, 0, 0, 0];
    // At s = 0 the wobble is sin(0.7 i) * 0.15 + 1.
    const first = stepBars(smoothed, 1, 0);
    expect(first[2]).toBeCloseTo(Math.max(4, 0.25 * 1 * (Math.sin(1.4) * 0.15 + 1) * 22), 10);
    expect(smoothed[0]).toBeCloseTo(0.25 * 0.5, 10);
    let heights = first;
    for (let frame = 0; frame < 100; frame++) heights = stepBars(smoothed, 1, 0);
    // Full level: the middle bar reaches the full height times its wobble; the outer ones half.
    expect(heights[2]).toBeCloseTo(22 * (Math.sin(1.4) * 0.15 + 1), 5);
    expect(heights[0]).toBeCloseTo(22 * 0.5, 5);
    expect(Math.max(...heights)).toBeLessThanOrEqual(22 * 1.15);
  });

  it("bars grow more opaque with height", () => {
    expect(barOpacity(0)).toBeCloseTo(0.6);
    expect(barOpacity(22)).toBeCloseTo(1);
  });
});
