import { describe, expect, it } from "vitest";
import {
  formatCalendarDate, formatDays, formatDuration, formatGrouped, formatHour, roundHalfUp,
} from "../../src/lib/statsFormat";

describe("statistics formats", () => {
  it.each([[0, "0s"], [45, "45s"], [59, "59s"], [60, "1m 0s"], [125, "2m 5s"], [3599, "59m 59s"], [3600, "1h 0m"], [3725, "1h 2m"], [90061, "25h 1m"]])(
    "duration %d -> %s", (s, text) => expect(formatDuration(s)).toBe(text));

  it.each([[0, "12am"], [1, "1am"], [11, "11am"], [12, "12pm"], [13, "1pm"], [23, "11pm"]])(
    "hour %d -> %s", (h, text) => expect(formatHour(h)).toBe(text));

  it("groups, rounds halves up and counts days", () => {
    expect(formatGrouped(1234567, "en-US")).toBe("1,234,567");
    expect(formatGrouped(1234, "de-DE")).toBe("1.234");
    expect([roundHalfUp(12.5), roundHalfUp(12.49), roundHalfUp(0)]).toEqual([13, 12, 0]);
    expect([formatDays(0), formatDays(1), formatDays(2)]).toEqual(["0 days", "1 day", "2 days"]);
  });

  it("shows a calendar date as that day whatever the zone, and odd text unchanged", () => {
    expect(formatCalendarDate("2026-12-14", "en-US")).toBe("Dec 14, 2026");
    expect(formatCalendarDate("2026-01-01", "en-US")).toBe("Jan 1, 2026");
    expect(formatCalendarDate("2026-02-30", "en-US")).toBe("2026-02-30");
    expect(formatCalendarDate("yesterday", "en-US")).toBe("yesterday");
  });
});
