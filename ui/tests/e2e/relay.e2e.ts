// The frame against the real backend: the page's calls go through the relay to
// a quirn-headless with its own store.
import { afterAll, beforeAll, expect, it } from "vitest";
import { sharedBrowser } from "../support/browser";
import { relaySession } from "../support/relay_session";

const browser = sharedBrowser({ beforeAll, afterAll });
const session = relaySession(browser);

it("shows the host's prompt count and pushes the stored settings to it", async () => {
  const relay = session.start();
  await relay.ok("add_prompt", { title: "Standup", content: "Yesterday I...", tags: "[\"work\"]" });
  await relay.ok("add_prompt", { title: "Review", content: "Please review", tags: "[]" });

  const opened = await session.open({ settings: { llmPreset: "email", whisperLanguage: "de" } });
  const badge = opened.page.getByTestId("nav-prompt-bank").getByTestId("badge");
  await expect.poll(() => badge.innerText()).toBe("2");
  // The mount push reached the real command.
  await expect.poll(() => relay.log.some((l) => l.includes("Command: configure_recording") && l.includes("preset=email") && l.includes("lang=de")))
    .toBe(true);

  // A prompt added through the host shows after the next load of the page.
  await relay.ok("add_prompt", { title: "Third", content: "x", tags: "[]" });
  await opened.page.reload();
  await expect.poll(() => badge.innerText()).toBe("3");
});

it("refuses calls without the relay's token", async () => {
  session.start();
  const opened = await session.open();
  const status = await opened.page.evaluate(async () =>
    (await fetch("/__relay/call", { method: "POST", body: JSON.stringify({ id: 1, cmd: "get_prompts", args: {} }) })).status);
  expect(status).toBe(403);
});
