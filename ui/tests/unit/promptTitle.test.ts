import { expect, it } from "vitest";
import { titleOf } from "../../src/lib/cutText";

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

const a = (n: number) => "a".repeat(n);

it.each([
  ["empty", "", ""],
  ["50 units: whole", a(50), a(50)],
  ["51 units: 50 and ...", a(51), `${a(50)}...`],
  // 😀 is two units: at units 49-50 the high surrogate would be the 50th unit, so the cut is at 49.
  ["emoji across the cut", `${a(49)}😀b`, `${a(49)}...`],
  ["emoji ending at the cut", `${a(48)}😀b`, `${a(48)}😀...`],
  ["emoji exactly filling 50 units", `${a(48)}😀`, `${a(48)}😀`],
  ["spaces kept: a history text is saved as it is", ` ${a(49)} `, ` ${a(49)}...`],
])("%s", (_name, text, title) => {
  const got = titleOf(text);
  expect(got).toBe(title);
  expect(got).not.toMatch(LONE_SURROGATE);
});
