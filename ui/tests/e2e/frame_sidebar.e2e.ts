// The main window's frame against the mock bridge: the sidebar and view routing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser, type OpenedPage } from "../support/browser";
import { openFrame } from "../support/frame";
import { prompt, shortcut, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

describe("sidebar", () => {
  const badge = (page: OpenedPage["page"], view: string) => page.getByTestId(`nav-${view}`).getByTestId("badge");

  it("shows counts, the first shortcut and the provider state", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "a"), prompt(2, "b"), prompt(3, "c")],
      get_vocabulary: [word(1, "Quirn")],
      get_shortcuts: [shortcut(1, "Cmd+Shift+K"), shortcut(2, "F6")],
      get_llm_provider_config: { provider: "openai", model: "gpt-4o-mini", has_key: false },
    });
    const page = await open(bridge);
    await expect.poll(() => badge(page, "prompt-bank").innerText()).toBe("3");
    await expect.poll(() => badge(page, "vocabulary").innerText()).toBe("1");
    await expect.poll(() => badge(page, "shortcuts").innerText()).toBe("Super+Shift+K");
    await expect.poll(() => badge(page, "settings").innerText()).toBe("No key");
    await saveScreenshot(page, "main-frame-badges");
  });

  it("shows no count badge for empty lists and nothing for the local provider", async () => {
    const bridge = new MockBridge({ get_shortcuts: [] });
    const page = await open(bridge);
    await bridge.settled();
    expect(await badge(page, "prompt-bank").count()).toBe(0);
    expect(await badge(page, "vocabulary").count()).toBe(0);
    expect(await badge(page, "settings").count()).toBe(0);
    expect(await badge(page, "shortcuts").innerText()).toBe("");
  });

  it("switches views; the first opening of Settings loads the profile and provider once", async () => {
    const bridge = new MockBridge({ get_user_profile: "Writes short sentences." });
    const page = await open(bridge);
    await bridge.waitForCall("get_llm_provider_config");
    for (const [view, title] of [["prompt-bank", "Prompt Bank"], ["vocabulary", "Custom Vocabulary"], ["settings", "Settings"], ["home", "Home"]]) {
      await page.getByTestId(`nav-${view}`).click();
      await expect.poll(() => page.getByTestId("view-title").innerText()).toBe(title);
    }
    await page.getByTestId("nav-settings").click();
    expect(bridge.callsOf("get_user_profile")).toHaveLength(1);
    expect(bridge.callsOf("get_llm_provider_config")).toHaveLength(2); // start-up + first opening
  });

  it("escapes backend text: a provider name with markup stays text", async () => {
    const page = await open(new MockBridge({
      get_llm_provider_config: { provider: "<img src=x onerror=alert(1)>", model: null, has_key: true },
    }));
    await expect.poll(() => badge(page, "settings").innerText()).toBe("<img src=x onerror=alert(1)>");
    expect(await page.locator("img").count()).toBe(0);
  });
});
