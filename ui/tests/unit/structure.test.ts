// The web UI's layers, as src/README.md draws them: each folder imports only
// the folders below it, features use one another's actions and stores but
// never one another's views, the feature folders form no cycle, and views
// reach the backend only through actions (they import types alone from shell).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(import.meta.dirname, "../../src");

/** What each top folder of src/ may import, besides itself. */
const MAY_IMPORT: Record<string, string[]> = {
  shell: [],
  lib: ["shell"],
  stores: ["shell", "lib"],
  components: ["shell", "lib"],
  features: ["shell", "lib", "stores", "components"],
  main: ["shell", "lib", "stores", "components", "features", "styles"],
  overlay: ["shell", "lib"],
  styles: [],
};

interface Import {
  from: string; // path below src/, without extension
  to: string;
  typeOnly: boolean;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

function imports(): Import[] {
  const found: Import[] = [];
  for (const file of sources(SRC)) {
    const text = readFileSync(file, "utf8");
    const from = relative(SRC, file).replace(/\.tsx?$/, "");
    for (const m of text.matchAll(/^import\s+(type\s+)?([^"';]*?)\s*(?:from\s+)?["']([^"']+)["'];?$/gms)) {
      const [, typeKeyword, names, spec] = m;
      if (!spec.startsWith(".")) continue;
      const to = relative(SRC, resolve(dirname(file), spec)).replace(/\.(tsx?|css)$/, "");
      const typeOnly = typeKeyword !== undefined ||
        (/^\{[^}]*\}$/s.test(names) && names.slice(1, -1).split(",").every((n) => n.trim() === "" || n.trim().startsWith("type ")));
      found.push({ from, to, typeOnly });
    }
  }
  return found;
}

const top = (path: string) => path.split("/")[0];
const feature = (path: string) => (top(path) === "features" ? path.split("/")[1] : null);
const isView = (path: string) => /\/[A-Z][^/]*$/.test(path); // components are named in CamelCase

describe("src/ layers", () => {
  const all = imports();

  it("finds the imports it checks", () => {
    expect(all.length).toBeGreaterThan(100);
  });

  it("imports only from the folder itself or the folders below it", () => {
    const wrong = all.filter((i) => top(i.from) !== top(i.to) && !(MAY_IMPORT[top(i.from)] ?? []).includes(top(i.to)));
    expect(wrong).toEqual([]);
  });

  it("never imports another feature's views", () => {
    const wrong = all.filter((i) => feature(i.from) && feature(i.to) && feature(i.from) !== feature(i.to) && isView(i.to));
    expect(wrong).toEqual([]);
  });

  it("keeps the features free of cycles", () => {
    const uses = new Map<string, Set<string>>();
    for (const i of all) {
      const [a, b] = [feature(i.from), feature(i.to)];
      if (a && b && a !== b) uses.set(a, (uses.get(a) ?? new Set()).add(b));
    }
    const reaches = (a: string, b: string, seen = new Set<string>()): boolean =>
      [...(uses.get(a) ?? [])].some((n) => n === b || (!seen.has(n) && (seen.add(n), reaches(n, b, seen))));
    const cycles = [...uses.keys()].filter((f) => reaches(f, f));
    expect(cycles).toEqual([]);
  });

  it("lets views import only types from shell", () => {
    const wrong = all.filter((i) => isView(i.from) && top(i.to) === "shell" && !i.typeOnly);
    expect(wrong).toEqual([]);
  });
});
