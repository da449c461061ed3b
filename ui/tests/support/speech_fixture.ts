// A generated speech model and WAV file for a dictation through the relay's
// quirn-headless: the host records the file and "hears" the given words.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { expect } from "vitest";
import type { Page } from "playwright-core";
import type { Relay } from "./relay";

export const SPEECH_FIXTURE = resolve(import.meta.dirname, "../../../build/quirn-speech-fixture");

export interface SpeechFixture {
  /** quirn-headless arguments: the WAV file as the input device, the model for recognition. */
  args: string[];
  remove(): void;
}

/** Writes `seconds` of audio and a model that transcribes `words` into a temporary folder. */
export function speechFixture(words: string[], seconds = 0.4): SpeechFixture {
  if (!existsSync(SPEECH_FIXTURE)) throw new Error(`${SPEECH_FIXTURE} is missing: run ./scripts/setup`);
  const dir = mkdtempSync(join(tmpdir(), "quirn-speech-"));
  execFileSync(SPEECH_FIXTURE, [dir, String(seconds), ...words]);
  return {
    args: ["--audio-file", join(dir, "speech.wav"), "--speech-model", join(dir, "speech-model.bin")],
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/**
 * One dictation through the relay's host, pressed and released as a held key: the file plays in
 * real time once the host's capture runs, and a hold that keeps less than half its length is a
 * microphone fault to the host, so the hold lasts at least as long again as the capture took to
 * start.
 */
export async function holdToDictate(relay: Relay, page: Page): Promise<void> {
  const pressed = Date.now();
  await relay.ok("toggle_recording");
  await page.getByTestId("level-meter").waitFor();
  await expect.poll(() => relay.ok<number>("get_audio_level")).toBeGreaterThan(0);
  await page.waitForTimeout(Math.max(400, Date.now() - pressed));
  await relay.ok("toggle_recording");
}
