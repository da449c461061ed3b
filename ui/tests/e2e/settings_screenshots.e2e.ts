// Screenshots of the Settings view, section by section, in a light and a dark theme.
import { afterAll, beforeAll, it } from "vitest";
import { MockBridge, fail } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const SECTIONS = ["section-theme", "section-chip", "section-sounds", "section-permissions", "section-audio", "section-cleanup", "section-profile"];

for (const theme of ["light", "dark"] as const) {
  it(`settings sections in ${theme}`, async () => {
    const bridge = new MockBridge({
      get_sound_options: ({ category }) =>
        ({ start: [{ id: "soft-pop", label: "Soft Pop" }], processing: [{ id: "keyboard-close", label: "Keyboard" }],
          success: [{ id: "gentle-alert", label: "Gentle Alert" }] })[category as "start" | "processing" | "success"],
      get_llm_provider_config: { provider: "openai", model: "gpt-4.1-mini", has_key: true },
      get_user_profile: "Writes short, direct sentences. Prefers US spelling and avoids exclamation marks.",
      set_llm_provider: null,
      test_llm_connection: fail("API error 401: {\"error\":{\"message\":\"Incorrect API key provided\"}}"),
    });
    const page = await open(bridge, { settings: { theme, selectedDevice: "Old Headset", whisperLanguage: "auto" }, colorScheme: theme, clock: true });
    await page.getByTestId("nav-settings").click();
    bridge.answer("plugin:macos-permissions|check_accessibility_permission", false);
    await page.clock.runFor(2000);
    await page.getByTestId("permission-accessibility-required").waitFor();
    await page.getByTestId("profile-text").fill("Writes short, direct sentences. Prefers US spelling and avoids exclamation marks.");
    await page.getByTestId("provider-test").click();
    await page.getByTestId("provider-error").waitFor();
    for (const [i, section] of SECTIONS.entries()) {
      await page.getByTestId(section).evaluate((e) => e.scrollIntoView({ block: "start" }));
      await saveScreenshot(page, `settings-${theme}-${i + 1}-${section.slice(8)}`);
    }
  });
}
