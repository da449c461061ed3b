// Serves the built pages (ui/dist) on 127.0.0.1 with the app's content policy,
// so a page that needs an inline script or a foreign address fails here as it
// would in the app. Requests under /__relay/ go to an optional handler.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import type { AddressInfo } from "node:net";

export const DIST_DIR = resolve(import.meta.dirname, "../../dist");

export const CONTENT_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

export type RelayHandler = (req: IncomingMessage, res: ServerResponse) => void;

export interface PageServer {
  origin: string;
  close(): Promise<void>;
}

export async function startPageServer(relay?: RelayHandler): Promise<PageServer> {
  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname.startsWith("/__relay/")) {
      if (relay) relay(req, res);
      else res.writeHead(404).end();
      return;
    }
    const path = normalize(url.pathname === "/" ? "/index.html" : url.pathname);
    const file = join(DIST_DIR, path);
    if (!file.startsWith(DIST_DIR + "/")) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        "content-type": MIME[extname(file)] ?? "application/octet-stream",
        "content-security-policy": CONTENT_POLICY,
        "cache-control": "no-store",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((ok) => {
      server.closeAllConnections();
      server.close(() => ok());
    }),
  };
}
