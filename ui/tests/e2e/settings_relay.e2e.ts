// The Settings view against the real backend: what the view writes is what the
// commands read back.
import { afterAll, beforeAll, expect, it } from "vitest";
import { sharedBrowser } from "../support/browser";
import { relayPages } from "../support/relay_page";

const browser = sharedBrowser({ beforeAll, afterAll });
const start = relayPages(browser);

it("a provider setting and a profile edit made in the view are what the commands read back", async () => {
  const key = "sk-relay-SENTINEL-51c2";
  const { relay, opened, page } = await start({}, async (r) => {
    await r.ok("update_user_profile", { text: "Writes short sentences." });
  });
  await page.getByTestId("nav-settings").click();
  const profile = page.getByTestId("profile-text");
  await expect.poll(() => profile.inputValue()).toBe("Writes short sentences.");

  await page.getByTestId("provider").selectOption("anthropic");
  await page.getByTestId("api-key").fill(key);
  await page.getByTestId("model").selectOption("claude-opus-4-6");
  await page.getByTestId("provider-save").click();
  await expect.poll(() => page.getByTestId("key-saved").count()).toBe(1);
  expect(await relay.ok("get_llm_provider_config")).toEqual({ provider: "anthropic", model: "claude-opus-4-6", has_key: true });

  await profile.fill("Writes short sentences. Prefers British spelling.");
  await page.getByTestId("profile-save").click();
  await expect.poll(() => page.getByTestId("profile-save").isDisabled()).toBe(true);
  expect(await relay.ok("get_user_profile")).toBe("Writes short sentences. Prefers British spelling.");

  expect(relay.log.join("\n")).not.toContain(key);
  expect(opened.console.join("\n")).not.toContain(key);
});
