// The main window's frame against the mock bridge: themes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { sharedBrowser, type OpenedPage } from "../support/browser";
import { openFrame, setStored } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

describe("themes", () => {
  const look = (page: OpenedPage["page"]) => page.evaluate(() => ({
    dark: document.documentElement.classList.contains("dark"),
    palette: document.documentElement.getAttribute("data-theme"),
    body: getComputedStyle(document.body).backgroundColor,
    gray700: getComputedStyle(document.documentElement).getPropertyValue("--color-gray-700").trim(),
  }));

  it.each([
    ["tokyo", "light", { dark: false, palette: "tokyo", body: "rgb(253, 224, 71)" }],
    ["dark", "light", { dark: true, palette: null, body: "rgb(2, 6, 23)", gray700: "#4b5563" }],
    ["dracula", "light", { dark: true, palette: "dracula", body: "rgb(40, 42, 54)", gray700: "#6272a4" }],
    ["light", "dark", { dark: false, palette: null, body: "rgb(255, 255, 255)" }],
    ["neon", "light", { dark: false, palette: null, body: "rgb(255, 255, 255)" }], // unknown: the default, "system"
  ] as const)("%s under an OS in %s", async (theme, colorScheme, expected) => {
    const page = await open(new MockBridge(), { settings: { theme }, colorScheme });
    await expect.poll(() => look(page)).toMatchObject(expected);
  });

  it("follows the OS while the theme is system, and no longer after another choice", async () => {
    const page = await open(new MockBridge(), { colorScheme: "light" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false });
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => look(page)).toMatchObject({ dark: true, body: "rgb(2, 6, 23)" });
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false, body: "rgb(255, 255, 255)" });

    await page.evaluate(() => {
      const raw = JSON.parse(localStorage.getItem("quirn-settings") ?? "{\"state\":{}}");
      return raw;
    });
    // Choose "light" the way the Settings view will: through the store, then reload to prove it was stored.
    await setStored(page, { theme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false });
  });

  it("paints the stored dark theme before the page's scripts run", async () => {
    const page = await open(new MockBridge(), { settings: { theme: "mocha" } });
    // theme-init.js ran from the head: the class is there even with the app's script blocked.
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.reload();
    const early = await page.evaluate(() => ({
      dark: document.documentElement.classList.contains("dark"),
      palette: document.documentElement.getAttribute("data-theme"),
    }));
    expect(early).toEqual({ dark: true, palette: "mocha" });
  });
});
