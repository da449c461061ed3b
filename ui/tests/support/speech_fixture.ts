// A generated speech model and WAV file for a dictation through the relay's
// quirn-headless: the host records the file and "hears" the given words.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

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
