// A store damaged under the running backend, through the relay: the history's
// root page breaks, and Home's "Clear" of the last hour meets it. The page
// hears of the repair at once, and of a repair that could not be done: then
// the strip stays, a dictation's entry shows as not saved and each refused
// change says why.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { TranscriptionRecord } from "../../src/shell";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import type { Relay } from "../support/relay";
import { relaySession } from "../support/relay_session";
import { holdToDictate, speechFixture, type SpeechFixture } from "../support/speech_fixture";

const STORE_FAULT = resolve(import.meta.dirname, "../../../build/quirn-store-fault");

const browser = sharedBrowser({ beforeAll, afterAll });
const session = relaySession(browser);
let fixture: SpeechFixture | undefined;
afterEach(() => {
  fixture?.remove();
  fixture = undefined;
});

/** 400 entries of the last hour, stored through the host. */
async function fillHistory(relay: Relay): Promise<void> {
  const now = Date.now();
  for (let i = 0; i < 400; i++) {
    await relay.ok("add_transcription", {
      id: `e${i}`, text: `Entry ${i} of the day, with a few words more.`, timestamp: now - 60_000 - i * 1000, duration: 900,
    });
  }
}

/** Breaks the history's root page under the running host. */
function breakHistory(relay: Relay): void {
  if (!existsSync(STORE_FAULT)) throw new Error(`${STORE_FAULT} is missing: run ./scripts/setup`);
  execFileSync(STORE_FAULT, [join(relay.dataDir, "quirn.db"), "transcriptions"]);
}

async function clearLastHour(page: Page): Promise<void> {
  await page.getByTestId("clear-menu").selectOption("hour");
  await page.getByRole("button", { name: "Clear", exact: true }).click();
}

it("tells the page of a repair while running at once, and shows what the new store holds", async () => {
  const relay = session.start();
  await fillHistory(relay);
  const { page } = await session.open();
  await expect.poll(() => page.getByTestId("history-entry").count()).toBe(50);
  breakHistory(relay);
  // The damage is under the page, which does not know of it yet.
  await saveScreenshot(page, "relay-repair-before-clear");

  await clearLastHour(page);
  const strip = page.getByTestId("startup-error");
  await expect.poll(() => strip.innerText(), { timeout: 60_000 })
    .toMatch(/^The history database was damaged \(.*\)\. It was kept as ".*quirn\.db\.damaged-.*", and what could still be read was carried into a new one: /);
  // Every entry was of the last hour: nothing is left to show, and the store says so.
  await page.getByTestId("empty-state").waitFor();
  expect(await relay.ok<TranscriptionRecord[]>("get_transcription_history")).toEqual([]);
  expect(await relay.ok("get_database_state")).toEqual({ readOnly: false });
  expect(relay.log.some((l) => l.includes("Command: get_database_notice"))).toBe(true);
  await saveScreenshot(page, "relay-repair-after");

  // The new store takes changes, and the strip closes.
  await page.getByTestId("nav-vocabulary").click();
  await page.getByTestId("vocabulary-field").fill("Quokka");
  await page.keyboard.press("Enter");
  await page.getByTestId("vocabulary-chip").waitFor();
  await strip.getByRole("button", { name: "Dismiss" }).click();
  expect(await strip.count()).toBe(0);
});

it("keeps saying so while the store is only read, and a dictation shows as not saved", async () => {
  // Longer than the hold below: the host hears the file the whole time.
  fixture = speechFixture(["Still", "heard."], 20);
  const relay = session.start(fixture.args);
  await fillHistory(relay);
  const { page } = await session.open();
  await expect.poll(() => page.getByTestId("history-entry").count()).toBe(50);
  // Something in the way of the new file: the repair cannot be done.
  mkdirSync(join(relay.dataDir, "quirn.db.recovering", "in-the-way"), { recursive: true });
  breakHistory(relay);

  await clearLastHour(page);
  const strip = page.getByTestId("startup-error");
  await expect.poll(() => strip.innerText(), { timeout: 60_000 })
    .toMatch(/^The history database is damaged \(.*\) and could not be repaired: .*nothing new is saved into it/);
  await expect.poll(() => page.getByTestId("home-action-error").innerText()).toMatch(/^Could not clear the history: /);
  expect(await relay.ok("get_database_state")).toEqual({ readOnly: true });
  expect(await strip.getByRole("button", { name: "Dismiss" }).count()).toBe(0);

  // A dictation: its text is delivered, and its entry says it is not in the history.
  await holdToDictate(relay, page);
  const first = page.getByTestId("history-entry").first();
  await expect.poll(() => first.getByTestId("entry-text").innerText(), { timeout: 60_000 }).toBe("Still heard.");
  expect(await first.getByTestId("entry-not-saved").innerText()).toBe("Not saved in the history");
  // (The damaged history cannot be read back: the host's log says the entry was refused.)
  expect(relay.log.some((l) => l.includes("Failed to save transcription to DB"))).toBe(true);
  await saveScreenshot(page, "relay-only-read-home");

  await page.getByTestId("nav-vocabulary").click();
  await page.getByTestId("vocabulary-field").fill("Quokka");
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByTestId("vocabulary-error").innerText()).toMatch(/^Could not add the word: .*only read/);
  expect(await strip.count()).toBe(1);
  await saveScreenshot(page, "relay-only-read-vocabulary");
});
