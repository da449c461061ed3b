import { describe, expect, it } from "vitest";
import { eventKey } from "../../src/lib/eventKey";

describe("eventKey", () => {
  it.each([
    // [key, code, named]: `key` where it says something, else what `code` names.
    ["Tab", "Tab", "Tab"],
    ["Unidentified", "Tab", "Tab"],
    ["Unidentified", "Escape", "Escape"],
    ["Unidentified", "NumpadEnter", "Enter"],
    ["Unidentified", "Space", " "],
    ["Unidentified", "F13", "F13"],
    ["", "KeyZ", "z"],
    ["Unidentified", "Digit4", "4"],
    ["Unidentified", "Lang1", "Unidentified"],
    ["π", "KeyP", "π"],
  ])("key %j, code %j is %j", (key, code, named) => {
    expect(eventKey({ key, code })).toBe(named);
  });
});
