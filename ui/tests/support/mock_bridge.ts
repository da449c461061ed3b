// The mock backend for browser tests: records every call with its arguments,
// answers from a per-test table (values, functions of the arguments, failures)
// and emits events into the page.
import type { Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

const PAGE_BRIDGE = readFileSync(resolve(import.meta.dirname, "page_bridge.js"), "utf8");

/** The script that defines window.__QUIRN__ in a page, for the given transport. */
export function pageBridgeScript(config: { transport: "mock" } | { transport: "relay"; token: string }): string {
  return `${PAGE_BRIDGE}(${JSON.stringify(config)});`;
}

/** An answer that rejects the call with this error text. */
export class Failure {
  constructor(readonly text: string) {}
}
export const fail = (text: string) => new Failure(text);

/** An answer that never comes (a call left pending). */
export const NEVER = Symbol("never");

export type Answer = unknown | Failure | typeof NEVER | ((args: Record<string, unknown>) => unknown);
export type AnswerTable = Record<string, Answer>;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** What the main window asks at start-up, answered as a set-up machine would. */
export const MAIN_WINDOW_ANSWERS: AnswerTable = {
  configure_recording: null,
  set_sound_config: null,
  set_audio_device: null,
  get_audio_level: 0,
  is_model_downloaded: true,
  get_shortcuts: [{ id: 1, shortcut_str: "F6", mode: "transcribe", created_at: 1_700_000_000_000 }],
  is_llm_model_downloaded: true,
  get_llm_model_size: "~368MB",
  get_transcription_history: [],
  get_vocabulary: [],
  get_prompts: [],
  get_sound_options: [],
  get_llm_provider_config: { provider: "local", model: null, has_key: false },
  list_audio_devices: [{ name: "Built-in Microphone", is_default: true }],
  init_global_shortcuts: null,
  "plugin:macos-permissions|check_accessibility_permission": true,
  "plugin:macos-permissions|check_microphone_permission": true,
  "plugin:macos-permissions|check_input_monitoring_permission": true,
  "plugin:macos-permissions|request_accessibility_permission": true,
  "plugin:macos-permissions|request_microphone_permission": true,
  open_accessibility_settings: null,
  "plugin:updater|check": null,
  "plugin:window|start_dragging": null,
};

export class MockBridge {
  readonly calls: Call[] = [];
  private readonly answers: AnswerTable;
  private page: Page | null = null;
  private waiters: { test: () => boolean; done: () => void }[] = [];

  /** `answers` replace the entries of `base` (the main window's start-up answers by default). */
  constructor(answers: AnswerTable = {}, base: AnswerTable = MAIN_WINDOW_ANSWERS) {
    this.answers = { ...base, ...answers };
  }

  /** Sets the answer to a command from now on. */
  answer(cmd: string, answer: Answer): void {
    this.answers[cmd] = answer;
  }

  /** Installs the bridge into a page; call before the page loads. */
  async attach(page: Page): Promise<void> {
    this.page = page;
    await page.exposeBinding("__quirnMockSend", (_source, text: string) => {
      void this.handle(text);
    });
    await page.addInitScript({ content: pageBridgeScript({ transport: "mock" }) });
  }

  private async handle(text: string): Promise<void> {
    const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
    this.calls.push({ cmd, args });
    this.waiters = this.waiters.filter((w) => (w.test() ? (w.done(), false) : true));
    let reply: Record<string, unknown>;
    try {
      let answer = Object.hasOwn(this.answers, cmd) ? this.answers[cmd] : fail(`Unknown command: ${cmd}`);
      if (typeof answer === "function") answer = await (answer as (a: Record<string, unknown>) => unknown)(args);
      if (answer === NEVER) return;
      reply = answer instanceof Failure ? { id, error: answer.text } : { id, ok: answer ?? null };
    } catch (e) {
      reply = { id, error: e instanceof Failure ? e.text : String(e) };
    }
    await this.deliver(JSON.stringify(reply));
  }

  private async deliver(text: string): Promise<void> {
    if (!this.page || this.page.isClosed()) return;
    await this.page.evaluate((t) => window.__QUIRN__ && (window.__QUIRN__ as unknown as { receive(t: string): void }).receive(t), text)
      .catch(() => {}); // the page may be navigating or closing
  }

  /** Emits a backend event into the page. */
  async emit(event: string, payload: unknown): Promise<void> {
    await this.deliver(JSON.stringify({ event, payload }));
  }

  /** Arguments of every call of `cmd`, in order. */
  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** Command names in the order they were called. */
  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** Resolves once `cmd` has been called `count` times in all. */
  waitForCall(cmd: string, count = 1, timeoutMs = 5000): Promise<void> {
    const test = () => this.callsOf(cmd).length >= count;
    if (test()) return Promise.resolve();
    return new Promise((ok, bad) => {
      const timer = setTimeout(() => bad(new Error(`${cmd} was called ${this.callsOf(cmd).length} times, not ${count}`)), timeoutMs);
      this.waiters.push({ test, done: () => { clearTimeout(timer); ok(); } });
    });
  }
}
