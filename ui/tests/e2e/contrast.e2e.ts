// Every text of every view, dialog and state, in every theme, measured against
// what is painted behind it: none may fall below 3:1. Writes the figures per
// theme (build/ui-artifacts/contrast/<theme>.json) and a screenshot of each
// view for the contact sheet.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { ARTIFACTS_DIR, openPage, sharedBrowser } from "../support/browser";
import { lowest, measureTexts, type TextContrast } from "../support/contrast";
import { MockBridge } from "../support/mock_bridge";
import { RUNS, THEMES, walkScenes } from "../support/scenes";
import { composeSheet } from "../support/contact_sheet";

const FLOOR = 3;
// Two page loads and some forty states per theme.
const OUT = resolve(ARTIFACTS_DIR, "contrast");
const browser = sharedBrowser({ beforeAll, afterAll });

describe("contrast", () => {
  it.each(THEMES)("every text in %s is at least 3:1", async (theme) => {
    mkdirSync(OUT, { recursive: true });
    const measured: (TextContrast & { scene: string })[] = [];
    for (const run of RUNS) {
      const bridge = new MockBridge(run.answers);
      const opened = await openPage(browser(), {
        bridge, settings: { theme }, onboarded: run.onboarded, splash: run.splash,
      });
      try {
        await walkScenes({ page: opened.page, bridge }, run.scenes, async (scene) => {
          for (const t of await measureTexts(opened.page, scene.root)) measured.push({ ...t, scene: scene.name });
          if (scene.sheet) await opened.page.screenshot({ path: resolve(OUT, `${theme}-${scene.name}.png`), animations: "disabled" });
        });
      } finally {
        await opened.close();
      }
    }
    const low = lowest(measured);
    const failing = measured.filter((t) => !t.disabled && t.ratio < FLOOR).sort((a, b) => a.ratio - b.ratio);
    writeFileSync(resolve(OUT, `${theme}.json`), JSON.stringify({ theme, lowest: low, failing, measured }, null, 1));
    const lines = failing.map((t) => `${t.ratio.toFixed(2)} ${t.fg} on ${t.bg} "${t.text}" (${t.scene}: ${t.path})`);
    expect(lines, `texts below ${FLOOR}:1 in ${theme}`).toEqual([]);
  }, 180_000);

  it("puts the views of every theme on one contact sheet", async () => {
    const path = await composeSheet(browser(), OUT, THEMES, RUNS.flatMap((r) => r.scenes.filter((s) => s.sheet).map((s) => s.name)));
    expect(path).toMatch(/contact-sheet\.png$/);
  });
});
