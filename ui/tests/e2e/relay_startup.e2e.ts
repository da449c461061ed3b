// Start-up and the Shortcuts view against the real backend through the relay
// (the desktop shell's permission and updater operations answered by the relay).
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { sharedBrowser } from "../support/browser";
import { relayPages } from "../support/relay_page";
import type { ShortcutRecord } from "../../src/shell";

const browser = sharedBrowser({ beforeAll, afterAll });
const start = relayPages(browser);

async function press(page: Page, keys: string[]) {
  for (const key of keys) await page.keyboard.down(key);
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
}

it("starts against a fresh data folder: F6, Home, the shortcuts registered", async () => {
  const { relay, opened, page } = await start({ onboarded: false });
  // First launch: onboarding, at its last step since the desktop grants everything.
  const onboarding = page.getByTestId("onboarding").getByRole("dialog");
  await expect.poll(() => onboarding.getAttribute("data-step")).toBe("done");
  await page.getByRole("button", { name: "Get started" }).click();
  await expect.poll(() => page.getByTestId("onboarding").count()).toBe(0);
  await expect.poll(() => relay.log.some((l) => l.includes("Global shortcuts initialized from frontend request")))
    .toBe(true);
  expect(relay.log.some((l) => l.includes("Registered global shortcut: F6"))).toBe(true);
  expect(await page.getByTestId("nav-shortcuts").getByTestId("badge").innerText()).toBe("F6");
  expect(await page.getByTestId("view-title").innerText()).toBe("Home");
  expect(await page.getByTestId("model-block").count()).toBe(1); // a fresh folder has no speech model
  expect(await page.getByTestId("startup-error").count()).toBe(0);
  expect(opened.console.filter((l) => l.startsWith("error:"))).toEqual([]);
});

it("stores a shortcut added in the view, in the backend's form, and shows the backend's refusals", async () => {
  const { relay, page } = await start();
  await page.getByTestId("nav-shortcuts").click();
  await expect.poll(() => page.getByTestId("shortcut-card").count()).toBe(1);
  await page.getByTestId("add-shortcut").click();
  const error = page.getByTestId("capture-error");
  for (const [keys, text] of [
    [["KeyK"], "Must include Cmd, Ctrl, Alt, or Shift"],
    [["F6"], "This shortcut already exists"],
    [["Meta", "Control", "Alt", "KeyK"], "Use 3 keys or fewer"],
    [["Escape"], "Must include Cmd, Ctrl, Alt, or Shift"],
  ] as [string[], string][]) {
    await press(page, keys);
    await expect.poll(() => error.innerText()).toBe(text);
  }
  // Linux never reports the Fn/Globe key: the backend refuses it and the dialog says why.
  await page.getByRole("button", { name: "Fn / Globe" }).click();
  await expect.poll(() => error.innerText())
    .toBe("This shortcut is not available: the Fn/Globe key never reaches programs on Linux");
  await press(page, ["Meta", "Alt", "KeyK"]);
  await expect.poll(() => page.getByTestId("shortcut-card").count()).toBe(2);
  const stored = await relay.ok<ShortcutRecord[]>("get_shortcuts");
  expect(stored.map((r) => [r.shortcut_str, r.mode])).toEqual([["F6", "transcribe"], ["Alt+Cmd+K", "transcribe"]]);
  expect(await page.getByTestId("shortcut-card").nth(1).getByTestId("key-cap").allInnerTexts()).toEqual(["Super", "Alt", "K"]);

  // A mode switch and a removal reach the store too.
  await page.getByTestId("shortcut-card").nth(1).getByRole("button", { name: "Prompt" }).click();
  await expect.poll(async () => (await relay.ok<ShortcutRecord[]>("get_shortcuts"))[1].mode).toBe("prompt_refine");
  await page.getByTestId("shortcut-card").nth(0).hover();
  await page.getByTestId("shortcut-card").nth(0).getByTestId("remove-shortcut").click();
  await expect.poll(async () => (await relay.ok<ShortcutRecord[]>("get_shortcuts")).map((r) => r.shortcut_str)).toEqual(["Alt+Cmd+K"]);
});
