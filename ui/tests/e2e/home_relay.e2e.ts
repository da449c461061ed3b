// The Home view against the real backend: a dictation run by quirn-headless
// from a WAV file shows up in the history.
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { openPage, saveScreenshot, sharedBrowser, type OpenedPage } from "../support/browser";
import { Relay } from "../support/relay";
import { holdToDictate, speechFixture, type SpeechFixture } from "../support/speech_fixture";

const browser = sharedBrowser({ beforeAll, afterAll });
let relay: Relay | undefined;
let opened: OpenedPage | undefined;
let fixture: SpeechFixture | undefined;
afterEach(async () => {
  await opened?.close();
  await relay?.close();
  fixture?.remove();
  opened = relay = fixture = undefined;
});

it("shows a dictation of the host in Home with its text", async () => {
  // Longer than any hold below: the host hears the file the whole time.
  fixture = speechFixture(["Quirn", "hears", "you."], 20);
  const host = new Relay(fixture.args);
  relay = host;
  opened = await openPage(browser(), { bridge: host });
  const page = opened.page;
  await expect.poll(() => page.getByTestId("empty-hint").innerText()).toBe("Hold F6 to record");

  await holdToDictate(host, page);

  const entry = page.getByTestId("entry-text");
  await expect.poll(() => entry.allInnerTexts()).toEqual(["Quirn hears you."]);
  expect(await page.getByTestId("day-group").locator("h2").innerText()).toBe("TODAY");
  const [stored] = await relay.ok<{ id: string; text: string }[]>("get_transcription_history");
  expect(stored.text).toBe("Quirn hears you.");
  expect(await page.getByTestId("history-entry").getAttribute("data-id")).toBe(stored.id);
  await saveScreenshot(page, "home-relay-dictation");

  // Cleared through the page, the host's history is empty too.
  await page.getByTestId("clear-menu").selectOption("all");
  await page.getByRole("button", { name: "Clear", exact: true }).click();
  await page.getByTestId("empty-state").waitFor();
  expect(await relay.ok("get_transcription_history")).toEqual([]);
});
