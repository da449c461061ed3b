import { describe, expect, it } from "vitest";
import { phrasesFor, pickPhrase, PROCESSING_PHRASES, REFINE_PHRASES } from "../../src/lib/processingPhrases";

describe("processing phrases", () => {
  it("prompt_refine has its own nine; every other mode the eighteen", () => {
    expect(phrasesFor("prompt_refine")).toBe(REFINE_PHRASES);
    expect(REFINE_PHRASES).toHaveLength(9);
    for (const mode of ["transcribe", "llm_cleanup", ""]) expect(phrasesFor(mode)).toBe(PROCESSING_PHRASES);
    expect(PROCESSING_PHRASES).toHaveLength(18);
    expect(new Set([...PROCESSING_PHRASES, ...REFINE_PHRASES]).size).toBe(27);
  });

  it("draws again while it would repeat the current phrase", () => {
    const draws = [0, 0, 0.5]; // index 0 twice (the current one), then index 4
    const random = () => draws.shift() ?? 0;
    expect(pickPhrase(REFINE_PHRASES, "Sharpening prompt", random)).toBe("Idea-smithing");
  });

  it("never repeats, even with a random source stuck on the current phrase", () => {
    expect(pickPhrase(REFINE_PHRASES, "Sharpening prompt", () => 0)).not.toBe("Sharpening prompt");
  });

  it("a list of one keeps its phrase", () => {
    expect(pickPhrase(["Only"], "Only")).toBe("Only");
  });
});
