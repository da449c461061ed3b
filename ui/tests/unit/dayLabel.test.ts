// Runs in America/New_York (set below, before any date is made), where
// daylight saving ended on Sunday 5 November 2023 (a 25-hour day) and began on
// Sunday 10 March 2024 (a 23-hour day).
process.env.TZ = "America/New_York";
import { describe, expect, it } from "vitest";
import { dayLabel, entryTime, groupByDay } from "../../src/lib/dayLabel";

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const L = "en-US";

describe("day labels", () => {
  it("uses the time zone the test set", () => {
    expect(new Date(Date.UTC(2023, 10, 14, 22)).getHours()).toBe(17);
  });

  it.each([
    ["same day, just after midnight", at(2023, 11, 14, 0, 1), "Today"],
    ["the day before, late", at(2023, 11, 13, 23, 59), "Yesterday"],
    ["6 days back", at(2023, 11, 8), "Wednesday"],
    ["7 days back", at(2023, 11, 7), "Tuesday, November 7"],
    ["after today (clock set back)", at(2023, 11, 20), "Monday"],
  ])("%s", (_name, ts, label) => {
    expect(dayLabel(ts, at(2023, 11, 14, 17), L)).toBe(label);
  });

  it("counts calendar days across the end of daylight saving (a 25-hour day)", () => {
    // Now: Monday 6 November 00:30. Sunday 5 November 00:30 is 25 hours back.
    expect(dayLabel(at(2023, 11, 5, 0, 30), at(2023, 11, 6, 0, 30), L)).toBe("Yesterday");
    // 12 November, just after midnight: 30 October is 13 days back, 6 November 6 days back.
    expect(dayLabel(at(2023, 11, 6, 0, 30), at(2023, 11, 12, 0, 10), L)).toBe("Monday");
    expect(dayLabel(at(2023, 10, 30, 23), at(2023, 11, 5, 23), L)).toBe("Monday");
  });

  it("counts calendar days across the start of daylight saving (a 23-hour day)", () => {
    // Now: Monday 11 March 2024 23:30; the entry on Sunday 10 March 00:10 is 46 h 20 min back.
    expect(dayLabel(at(2024, 3, 10, 0, 10), at(2024, 3, 11, 23, 30), L)).toBe("Yesterday");
    // Entry Saturday 9 March 23:50, now Friday 15 March 23:55: 6 calendar days, 143 elapsed hours.
    expect(dayLabel(at(2024, 3, 9, 23, 50), at(2024, 3, 15, 23, 55), L)).toBe("Saturday");
    // Entry Sunday 3 March 00:30, now Sunday 10 March 23:00: 7 calendar days, 166.5 elapsed hours.
    expect(dayLabel(at(2024, 3, 3, 0, 30), at(2024, 3, 10, 23, 0), L)).toBe("Sunday, March 3");
  });

  it("shows the time with two-digit hour and minute", () => {
    expect(entryTime(at(2023, 11, 14, 9, 41), L)).toBe("09:41 AM");
    expect(entryTime(at(2023, 11, 14, 21, 5), L)).toBe("09:05 PM");
  });

  it("groups in list order; older days of the same date share a group", () => {
    const now = at(2023, 11, 14, 17);
    const list = [
      { id: "a", timestamp: at(2023, 11, 14, 16) },
      { id: "b", timestamp: at(2023, 11, 13, 10) },
      { id: "c", timestamp: at(2023, 10, 1, 18) },
      { id: "d", timestamp: at(2023, 10, 1, 9) },
      { id: "e", timestamp: at(2023, 9, 30, 9) },
    ];
    expect(groupByDay(list, now, L).map((g) => [g.label, g.entries.map((e) => e.id).join("")])).toEqual([
      ["Today", "a"], ["Yesterday", "b"], ["Sunday, October 1", "cd"], ["Saturday, September 30", "e"],
    ]);
    expect(groupByDay([], now, L)).toEqual([]);
  });
});
