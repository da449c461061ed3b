import { describe, expect, it } from "vitest";
import { cutUtf16, promptTitle } from "../../src/lib/cutText";
import { allTags, parseTags, promptMatches, tagSuggestions } from "../../src/lib/tags";
import { prompt } from "../support/fixtures";

describe("prompt title", () => {
  const fifty = "x".repeat(50);
  it.each([
    [fifty, fifty],
    [`${fifty}y`, `${fifty}...`],
    [`  \n${fifty}\t `, fifty],
    ["", ""],
    // A surrogate pair across the 50th unit is kept out whole, never halved.
    [`${"x".repeat(49)}😀tail`, `${"x".repeat(49)}...`],
    [`${"x".repeat(48)}😀tail`, `${"x".repeat(48)}😀...`],
  ])("%j -> %j", (text, title) => {
    expect(promptTitle(text)).toBe(title);
  });

  it("never leaves a lone high surrogate", () => {
    expect(cutUtf16("a😀", 2)).toBe("a");
    expect(cutUtf16("😀", 1)).toBe("");
    expect(cutUtf16("ab", 5)).toBe("ab");
  });
});

describe("tags text", () => {
  it.each([
    ['["work","idea"]', ["work", "idea"]],
    ["[]", []],
    ["null", []],
    ["{}", []],
    ["[1]", []],
    ['["a",1]', []],
    ['"work"', []],
    ["not json", []],
    ["", []],
  ])("%j parses as %j", (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });

  it("collects distinct tags in code unit order, skipping bad texts", () => {
    const list = [
      prompt(1, "a", { tags: '["b","Zed","a"]' }),
      prompt(2, "b", { tags: '["a","é"]' }),
      prompt(3, "c", { tags: "{}" }),
      prompt(4, "d", { tags: "oops" }),
    ];
    expect(allTags(list)).toEqual(["Zed", "a", "b", "é"]);
  });

  it("searches title, content and the stored tags text, lower-cased and untrimmed", () => {
    const cut = prompt(1, `${"x".repeat(50)}...`, { content: "Long one", tags: '["Work"]' });
    const plain = prompt(2, "Short", { content: "Plain", tags: "[]" });
    expect([cut, plain].filter((p) => promptMatches(p, "..."))).toEqual([cut]);
    expect([cut, plain].filter((p) => promptMatches(p, "["))).toEqual([cut, plain]);
    expect(promptMatches(cut, "WORK")).toBe(true);
    expect(promptMatches(plain, " plain")).toBe(false);
    expect(promptMatches(plain, "")).toBe(true);
  });

  it("suggests containing tags of either case that are not chosen, at most six", () => {
    const all = ["work", "Workshop", "homework", "play", "w1", "w2", "w3", "w4", "w5"];
    expect(tagSuggestions("Work", [], all)).toEqual(["work", "Workshop", "homework"]);
    expect(tagSuggestions("work", ["work"], all)).toEqual(["Workshop", "homework"]);
    expect(tagSuggestions("  ", [], all)).toEqual([]);
    expect(tagSuggestions("w", [], all)).toHaveLength(6);
  });
});
