// Measures the contrast of every rendered text of a page against what is
// painted behind it, the way WCAG defines it (relative luminance of sRGB).
//
// The background of a text is found by compositing the background colours of
// its element and all its ancestors, from the document down; a gradient counts
// with each of its colour stops (the worst one wins), and an ancestor's opacity
// mixes both the text and its background with what lies behind that ancestor.
// Form fields count with their value, or their placeholder while empty, and a
// drop-down with the text of its chosen entry. Texts of disabled controls are
// left out (WCAG exempts inactive components); they are listed apart.
import type { Page } from "playwright-core";

export interface TextContrast {
  /** The text, cut to 60 characters. */
  text: string;
  ratio: number;
  /** The text's and the background's composited colours, #rrggbb. */
  fg: string;
  bg: string;
  /** Where it is: the data-testid values (or tag names) from the document down. */
  path: string;
  disabled: boolean;
}

/** All texts under `root` (a CSS selector; the whole document when omitted). */
export async function measureTexts(page: Page, root?: string): Promise<TextContrast[]> {
  return page.evaluate(inPageMeasure, root ?? null);
}

/** The lowest ratio among enabled texts, with the text that has it. */
export function lowest(texts: TextContrast[]): TextContrast | undefined {
  return texts.filter((t) => !t.disabled).reduce<TextContrast | undefined>((low, t) => (!low || t.ratio < low.ratio ? t : low), undefined);
}

/** Runs inside the page: must not refer to anything outside itself. */
function inPageMeasure(rootSelector: string | null): TextContrast[] {
  type Rgba = [number, number, number, number]; // 0..255 channels, alpha 0..1

  const canvas = document.createElement("canvas");
  canvas.width = 1;
  canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  const parsed = new Map<string, Rgba>();
  // The canvas turns any CSS colour (oklch, oklab, color-mix results) into sRGB.
  const rgba = (css: string): Rgba => {
    const known = parsed.get(css);
    if (known) return known;
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0,0,0,0)";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    const out: Rgba = [d[0], d[1], d[2], d[3] / 255];
    parsed.set(css, out);
    return out;
  };
  const over = (top: Rgba, under: Rgba): Rgba => {
    const a = top[3];
    return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
  };
  const mix = (inner: Rgba, behind: Rgba, opacity: number): Rgba => over([inner[0], inner[1], inner[2], opacity], behind);
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c: Rgba) => 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
  const ratio = (a: Rgba, b: Rgba) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const hex = (c: Rgba) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");

  // Colour stops of a gradient background, as CSS colour texts.
  const gradientStops = (image: string): string[] => {
    if (!image.includes("gradient(")) return [];
    return image.match(/(rgba?|oklch|oklab|lab|lch|color)\([^()]*\)|#[0-9a-f]{3,8}\b/gi) ?? [];
  };

  // One way the background can look behind an element: the colour so far and, for each
  // ancestor with opacity, the colour behind that ancestor.
  interface Path { bg: Rgba; behind: Map<Element, Rgba> }

  const chainOf = (el: Element): Element[] => {
    const chain: Element[] = [];
    for (let e: Element | null = el; e; e = e.parentElement) chain.unshift(e);
    return chain;
  };

  const measure = (el: Element, colour: string): { ratio: number; fg: Rgba; bg: Rgba } | null => {
    let paths: Path[] = [{ bg: [255, 255, 255, 1], behind: new Map() }];
    const chain = chainOf(el);
    for (const e of chain) {
      const style = getComputedStyle(e);
      const opacity = Number(style.opacity);
      if (opacity < 1) paths = paths.map((p) => ({ bg: p.bg, behind: new Map(p.behind).set(e, p.bg) }));
      // A gradient sized smaller than its element is a drawing (a drop-down's caret), not a background.
      const stops = style.backgroundSize.split(",").every((s) => s.trim() === "auto") ? gradientStops(style.backgroundImage) : [];
      if (stops.length > 0) {
        paths = paths.flatMap((p) => stops.map((s) => ({ bg: over(rgba(s), p.bg), behind: p.behind })));
      }
      const bg = rgba(style.backgroundColor);
      if (bg[3] > 0) paths = paths.map((p) => ({ bg: over(bg, p.bg), behind: p.behind }));
    }
    const text = rgba(colour);
    let worst: { ratio: number; fg: Rgba; bg: Rgba } | null = null;
    for (const p of paths) {
      let fg = over(text, p.bg);
      let bg = p.bg;
      for (const e of [...chain].reverse()) {
        const behind = p.behind.get(e);
        if (!behind) continue;
        const opacity = Number(getComputedStyle(e).opacity);
        fg = mix(fg, behind, opacity);
        bg = mix(bg, behind, opacity);
      }
      const r = ratio(fg, bg);
      if (!worst || r < worst.ratio) worst = { ratio: r, fg, bg };
    }
    return worst;
  };

  const shown = (el: Element): boolean => {
    if (el.getClientRects().length === 0) return false;
    const rect = el.getBoundingClientRect();
    if (rect.width <= 1 || rect.height <= 1) return false;
    let opacity = 1;
    for (let e: Element | null = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (opacity < 0.05) return false;
    return getComputedStyle(el).visibility === "visible";
  };

  const pathOf = (el: Element): string => chainOf(el)
    .map((e) => e.getAttribute("data-testid") ?? (e.getAttribute("role") ? `[${e.getAttribute("role")}]` : ""))
    .filter((s) => s !== "")
    .join(" > ") || el.tagName.toLowerCase();

  const disabledControl = (el: Element): boolean =>
    el.closest("button:disabled, select:disabled, input:disabled, textarea:disabled, fieldset:disabled") !== null;

  const root = rootSelector ? document.querySelector(rootSelector) : document.body;
  if (!root) throw new Error(`nothing matches ${rootSelector}`);
  const found: TextContrast[] = [];
  const add = (el: Element, text: string, colour: string) => {
    const m = measure(el, colour);
    if (!m) return;
    found.push({
      text: text.trim().slice(0, 60),
      ratio: Math.round(m.ratio * 100) / 100,
      fg: hex(m.fg),
      bg: hex(m.bg),
      path: pathOf(el),
      disabled: disabledControl(el),
    });
  };

  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || node.textContent!.trim() === "") continue;
    if (el.closest("svg, option, select, script, style, textarea")) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const box = range.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1 || !shown(el)) continue;
    add(el, node.textContent!, getComputedStyle(el).color);
  }
  for (const field of root.querySelectorAll("input, textarea, select")) {
    if (!shown(field)) continue;
    if (field instanceof HTMLSelectElement) {
      const chosen = field.selectedOptions[0]?.textContent ?? "";
      if (chosen.trim() !== "") add(field, chosen, getComputedStyle(field).color);
      continue;
    }
    const input = field as HTMLInputElement | HTMLTextAreaElement;
    if (["range", "checkbox", "radio", "hidden"].includes(input.type)) continue;
    if (input.value !== "") add(input, input.type === "password" ? "••••" : input.value, getComputedStyle(input).color);
    else if (input.placeholder) add(input, input.placeholder, getComputedStyle(input, "::placeholder").color);
  }
  return found;
}
