// Browser tests run against the built pages: refuse to start without them.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { DIST_DIR } from "./static_server";

export default function setup(): void {
  for (const page of ["index.html", "overlay.html"]) {
    if (!existsSync(resolve(DIST_DIR, page))) {
      throw new Error(`ui/dist/${page} is missing: build the pages first (npm run build)`);
    }
  }
}
