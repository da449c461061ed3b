// Puts screenshots named <row>-<column>.png on one sheet: a row per theme, a
// column per view, each at half size with its name, saved as contact-sheet.png.
import type { Browser } from "playwright-core";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";

export async function composeSheet(browser: Browser, dir: string, rows: readonly string[], columns: readonly string[]): Promise<string> {
  const cell = (row: string, column: string) => {
    const file = resolve(dir, `${row}-${column}.png`);
    const image = existsSync(file)
      ? `<img src="data:image/png;base64,${readFileSync(file).toString("base64")}">`
      : `<div class="missing">missing</div>`;
    return `<td>${image}</td>`;
  };
  const html = `<!doctype html><html><head><style>
    body { margin: 8px; font: 12px sans-serif; background: #fff; color: #000; }
    table { border-collapse: collapse; }
    td, th { padding: 3px; vertical-align: top; }
    th { text-align: left; font-weight: 600; }
    img, .missing { width: 270px; height: 225px; display: block; border: 1px solid #999; }
  </style></head><body><table>
    <tr><th></th>${columns.map((c) => `<th>${c}</th>`).join("")}</tr>
    ${rows.map((r) => `<tr><th>${r}</th>${columns.map((c) => cell(r, c)).join("")}</tr>`).join("\n")}
  </table></body></html>`;
  const context = await browser.newContext({ viewport: { width: 400, height: 300 } });
  try {
    const page = await context.newPage();
    await page.setContent(html);
    const path = resolve(dir, "contact-sheet.png");
    await page.screenshot({ path, fullPage: true });
    return path;
  } finally {
    await context.close();
  }
}
