import { defineConfig } from "vitest/config";

// Two projects: "unit" (stores and pure logic, in Node) and "e2e" (the built
// pages in Debian's headless Chromium, against the mock bridge or the relay).
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "unit",
          include: ["tests/unit/**/*.test.ts"],
          environment: "node",
          sequence: { groupOrder: 0 },
        },
      },
      {
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.e2e.ts"],
          environment: "node",
          globalSetup: ["tests/support/global_setup.ts"],
          // Generous: on a busy two-core machine one browser test can take most of a minute.
          testTimeout: 90000,
          hookTimeout: 60000,
          // expect.poll waits as long as a page action does (Playwright's 30 s), not 1 s: how
          // soon a page shows a change depends on how busy the machine is.
          expect: { poll: { timeout: 30000 } },
          // Each file drives its own browser; two at a time keeps small CI machines responsive.
          maxWorkers: 2,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
