// Opens the built pages in Debian's headless Chromium with a bridge (mock or
// relay) installed, a fixed locale and time zone, an optional fake clock and
// optional stored settings.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { startPageServer, type PageServer } from "./static_server";
import type { MockBridge } from "./mock_bridge";
import type { Relay } from "./relay";

export const CHROMIUM = process.env.QUIRN_CHROMIUM ?? "/usr/bin/chromium";
export const LOCALE = "en-US";
export const TIME_ZONE = "America/New_York";
/** The fake clock's start: Tuesday 14 November 2023, 22:13:20 UTC (17:13:20 in TIME_ZONE). */
export const CLOCK_START = 1_700_000_000_000;
export const ARTIFACTS_DIR = resolve(import.meta.dirname, "../../../build/ui-artifacts");

/** How long the About splash takes to fade out after "Continue". */
export const SPLASH_FADE_MS = 300;

export const MAIN_WINDOW = { page: "index.html", width: 540, height: 450 } as const;
export const OVERLAY_WINDOW = { page: "overlay.html", width: 260, height: 80 } as const;

export async function launchBrowser(): Promise<Browser> {
  const args = ["--disable-gpu", "--disable-dev-shm-usage", "--font-render-hinting=none"];
  if (process.getuid?.() === 0) args.push("--no-sandbox"); // Chromium's sandbox refuses to run as root
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

export interface OpenOptions {
  bridge: MockBridge | Relay;
  window?: { page: string; width: number; height: number };
  colorScheme?: "light" | "dark";
  /** Stored "quirn-settings": an object becomes {"state": it, "version": 0}; a string is stored as it is. */
  settings?: Record<string, unknown> | string;
  /**
   * Installs a fake clock at CLOCK_START (or the given time). The clock stands still at 1 s after
   * that from before the page loads; advance it with page.clock.runFor / fastForward.
   */
  clock?: boolean | number;
  /**
   * Main window only. Keep the About splash of the launch (default: it is dismissed with
   * "Continue" once the page has loaded, and a fake clock then stands at start + 1 s).
   */
  splash?: boolean;
  /**
   * Main window only. The onboarding flag stored before the page loads: true (the default)
   * stores "true", a text is stored as it is, false stores nothing.
   */
  onboarded?: boolean | string;
}

const FAKE_CLOCKS = new WeakSet<Page>();

/**
 * Closes the About splash the main window shows at every load with "Continue"; with a fake
 * clock, moves it on by the fade's length.
 */
export async function dismissSplash(page: Page): Promise<void> {
  // The splash comes with the window's first render, the view's title too. With a fake clock
  // it then stays until "Continue"; in real time it may have closed by itself already (after
  // 4 s, on a busy machine), so "Continue" is pressed only where it is still there.
  await page.getByTestId("view-title").waitFor({ state: "attached" });
  await page.evaluate(() => document.querySelector<HTMLElement>("[data-testid=about-continue]")?.click());
  if (FAKE_CLOCKS.has(page)) await page.clock.runFor(SPLASH_FADE_MS);
  await page.getByTestId("about-splash").waitFor({ state: "detached" });
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  server: PageServer;
  /** Page console lines ("error: ..." for console errors), for asserting logged failures. */
  console: string[];
  close(): Promise<void>;
}

export async function openPage(browser: Browser, options: OpenOptions): Promise<OpenedPage> {
  const win = options.window ?? MAIN_WINDOW;
  const relay = "handler" in options.bridge ? (options.bridge as Relay) : undefined;
  const server = await startPageServer(relay?.handler);
  const context = await browser.newContext({
    viewport: { width: win.width, height: win.height },
    locale: LOCALE,
    timezoneId: TIME_ZONE,
    colorScheme: options.colorScheme ?? "light",
    reducedMotion: "reduce",
  });
  const page = await context.newPage();
  const lines: string[] = [];
  page.on("console", (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => lines.push(`pageerror: ${e.message}`));
  if (options.settings !== undefined) {
    const text = typeof options.settings === "string"
      ? options.settings
      : JSON.stringify({ state: options.settings, version: 0 });
    // Seeded once per test: a reload keeps what the page itself wrote.
    await page.addInitScript((t) => {
      if (!sessionStorage.getItem("__seeded")) {
        localStorage.setItem("quirn-settings", t);
        sessionStorage.setItem("__seeded", "1");
      }
    }, text);
  }
  const mainWindow = win.page === MAIN_WINDOW.page;
  if (mainWindow && options.onboarded !== false) {
    const flag = typeof options.onboarded === "string" ? options.onboarded : "true";
    await page.addInitScript((f) => {
      if (!sessionStorage.getItem("__onboarded")) {
        localStorage.setItem("quirn-onboarding-complete", f);
        sessionStorage.setItem("__onboarded", "1");
      }
    }, flag);
  }
  const closeSplash = mainWindow && !options.splash;
  const clockStart = options.clock === true ? CLOCK_START : options.clock || undefined;
  if (clockStart !== undefined) {
    // pauseAt installs the fake clock, standing still from then on. (Installed first, at a time
    // of its own, the clock would run on in real time, and on a busy machine could be past the
    // pause's time before the pause.)
    await page.clock.pauseAt(clockStart + 1000 - (closeSplash ? SPLASH_FADE_MS : 0));
  }
  await options.bridge.attach(page);
  await page.goto(`${server.origin}/${win.page}`);
  if (clockStart !== undefined) FAKE_CLOCKS.add(page);
  if (closeSplash) await dismissSplash(page);
  return {
    page,
    context,
    server,
    console: lines,
    close: async () => {
      await context.close();
      await server.close();
    },
  };
}

/** Saves a screenshot of the page as build/ui-artifacts/NAME.png; returns its path. */
export async function saveScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const path = resolve(ARTIFACTS_DIR, `${name}.png`);
  await page.screenshot({ path, animations: "disabled" });
  return path;
}

/** One browser per test file: `const browser = sharedBrowser();` then `browser()` inside tests. */
export function sharedBrowser(hooks: { beforeAll: (fn: () => unknown) => void; afterAll: (fn: () => unknown) => void }) {
  let browser: Browser | undefined;
  hooks.beforeAll(async () => { browser = await launchBrowser(); });
  hooks.afterAll(async () => { await browser?.close(); });
  return () => {
    if (!browser) throw new Error("browser not launched");
    return browser;
  };
}
