import { describe, expect, it } from "vitest";
import { LANGUAGES, deviceOptions, modelOptions } from "../../src/features/settings/options";

describe("modelOptions", () => {
  it.each([
    ["an offered model: the provider's list", "openai", "gpt-5.4", 5, null],
    ["a model not offered: appended as custom", "openai", "gpt-4.1-mini", 6, ["gpt-4.1-mini", "gpt-4.1-mini (custom)"]],
    ["no model: a first entry that says so", "anthropic", "", 6, ["", "Choose a model"]],
  ])("%s", (_, provider, model, count, extra) => {
    const options = modelOptions(provider, model);
    expect(options).toHaveLength(count);
    expect(options.some(([value]) => value === model)).toBe(true);
    if (extra) expect(options).toContainEqual(extra);
  });
});

describe("deviceOptions", () => {
  const devices = [{ name: "Built-in Microphone" }];
  it("lists Default first and marks a missing stored device unavailable", () => {
    expect(deviceOptions(devices, null)).toEqual([["", "Default"], ["Built-in Microphone", "Built-in Microphone"]]);
    expect(deviceOptions(devices, "USB Mic").at(-1)).toEqual(["USB Mic", "USB Mic (unavailable)"]);
    expect(deviceOptions(devices, "Built-in Microphone")).toHaveLength(2);
  });
});

it("offers 54 distinct languages", () => {
  expect(new Set(LANGUAGES.map(([value]) => value)).size).toBe(54);
});
