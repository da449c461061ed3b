// The relay: a test-only bridge between a page's window.__QUIRN__ and a real
// quirn-headless process. It lives on the page server (127.0.0.1) under
// /__relay/, answers only requests carrying its random token, forwards each
// call as one JSON line to the host and streams the host's events to the page.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { randomBytes, timingSafeEqual } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Page } from "playwright-core";
import type { OperationName, OperationResult } from "../../src/shell";
import { pageBridgeScript, relayCarrier } from "./page_bridge";

export const HEADLESS = resolve(import.meta.dirname, "../../../build/quirn-headless");
const MAX_BODY = 1 << 20;

interface HostReply {
  id?: number;
  ok?: unknown;
  error?: string;
  event?: string;
  payload?: unknown;
}

type EventOperation = "plugin:event|listen" | "plugin:event|unlisten";

/**
 * The desktop shell's extension operations, which quirn-headless does not have: the relay
 * answers them itself, as a desktop with every permission granted and no update would.
 * (The page bridge's listener bookkeeping it answers as the shell does: an id, then null.)
 */
export const SHELL_ANSWERS: { [K in Exclude<OperationName, EventOperation>]?: OperationResult<K> } = {
  "plugin:macos-permissions|check_accessibility_permission": true,
  "plugin:macos-permissions|check_microphone_permission": true,
  "plugin:macos-permissions|check_input_monitoring_permission": true,
  "plugin:macos-permissions|request_accessibility_permission": true,
  "plugin:macos-permissions|request_microphone_permission": true,
  "plugin:updater|check": null,
  "plugin:window|start_dragging": null,
};

export class Relay {
  readonly token = randomBytes(24).toString("hex");
  readonly dataDir: string;
  readonly log: string[] = [];
  private host: ChildProcessWithoutNullStreams;
  private nextId = 1;
  private nextListenerId = 1;
  private pending = new Map<number, (reply: HostReply) => void>();
  private streams = new Set<ServerResponse>();
  private exited = false;

  /** Starts quirn-headless on a fresh data folder (extra arguments as its command line takes them). */
  constructor(extraArgs: string[] = []) {
    if (!existsSync(HEADLESS)) throw new Error(`${HEADLESS} is missing: run ./scripts/setup`);
    this.dataDir = mkdtempSync(join(tmpdir(), "quirn-relay-"));
    this.host = spawn(HEADLESS, ["--data-dir", this.dataDir, ...extraArgs], { stdio: "pipe" });
    createInterface({ input: this.host.stdout }).on("line", (line) => this.fromHost(line));
    createInterface({ input: this.host.stderr }).on("line", (line) => this.log.push(line));
    this.host.on("exit", () => {
      this.exited = true;
      for (const answer of this.pending.values()) answer({ error: "quirn-headless exited" });
      this.pending.clear();
    });
  }

  private fromHost(line: string): void {
    let message: HostReply;
    try {
      message = JSON.parse(line) as HostReply;
    } catch {
      this.log.push(`relay: not JSON from host: ${line}`);
      return;
    }
    if (message.event !== undefined) {
      for (const stream of this.streams) stream.write(`data: ${line}\n\n`);
      return;
    }
    const answer = message.id !== undefined ? this.pending.get(message.id) : undefined;
    if (answer && message.id !== undefined) {
      this.pending.delete(message.id);
      answer(message);
    }
  }

  /** Sends one command to the host from the test itself; resolves with the host's reply object. */
  call(cmd: string, args: Record<string, unknown> = {}): Promise<HostReply> {
    if (this.exited) return Promise.resolve({ error: "quirn-headless exited" });
    const id = this.nextId++;
    return new Promise((ok) => {
      this.pending.set(id, ok);
      this.host.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  }

  /** Like call(), but resolves with the result and throws the error text. */
  async ok<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const reply = await this.call(cmd, args);
    if (reply.error !== undefined) throw new Error(`${cmd}: ${reply.error}`);
    return reply.ok as T;
  }

  private authorised(given: string | null | undefined): boolean {
    if (!given) return false;
    const a = Buffer.from(given);
    const b = Buffer.from(this.token);
    return a.length === b.length && timingSafeEqual(a, b);
  }

  /** The page server's handler for /__relay/. */
  readonly handler = (req: IncomingMessage, res: ServerResponse): void => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/__relay/events" && req.method === "GET") {
      if (!this.authorised(url.searchParams.get("token"))) return void res.writeHead(403).end();
      res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store" });
      res.write(": open\n\n");
      this.streams.add(res);
      req.on("close", () => this.streams.delete(res));
      return;
    }
    if (url.pathname === "/__relay/call" && req.method === "POST") {
      if (!this.authorised(req.headers["x-relay-token"] as string | undefined)) return void res.writeHead(403).end();
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (chunk: string) => {
        body += chunk;
        if (body.length > MAX_BODY) req.destroy();
      });
      req.on("end", async () => {
        let request: { id: number; cmd: string; args: Record<string, unknown> };
        try {
          request = JSON.parse(body);
        } catch {
          return void res.writeHead(400).end();
        }
        // The host sees the relay's own ids; the page gets its id back.
        const reply = this.shellAnswer(request.cmd) ?? await this.call(request.cmd, request.args ?? {});
        const out = reply.error !== undefined ? { id: request.id, error: reply.error } : { id: request.id, ok: reply.ok ?? null };
        res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(out));
      });
      return;
    }
    res.writeHead(404).end();
  };

  /** The relay's own answer to what only the desktop shell has; undefined for the host's commands. */
  private shellAnswer(cmd: string): HostReply | undefined {
    if (cmd === "plugin:event|listen") return { ok: this.nextListenerId++ };
    if (cmd === "plugin:event|unlisten") return { ok: null };
    if (Object.hasOwn(SHELL_ANSWERS, cmd)) return { ok: SHELL_ANSWERS[cmd as keyof typeof SHELL_ANSWERS] };
    return undefined;
  }

  /** Installs the app's page bridge into a page, carried by the relay; call before the page loads. */
  async attach(page: Page): Promise<void> {
    await page.addInitScript({ content: pageBridgeScript(relayCarrier(this.token)) });
  }

  /** Ends the host (closing its input lets it finish pending replies) and removes its data folder. */
  async close(): Promise<void> {
    for (const stream of this.streams) stream.end();
    this.streams.clear();
    if (!this.exited) {
      const exited = new Promise<void>((ok) => this.host.once("exit", () => ok()));
      this.host.stdin.end();
      const timer = setTimeout(() => this.host.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
