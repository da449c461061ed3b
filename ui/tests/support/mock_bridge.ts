// The mock backend for browser tests: records every call with its arguments,
// answers from a per-test table (values, functions of the arguments, failures)
// typed from the app's command table, and emits events into the page. The page
// runs the app's own bridge script; the mock answers its event bookkeeping
// ("plugin:event|listen" and "unlisten") itself and does not record it.
import type { Page } from "playwright-core";
import type {
  CommandArgs, CommandName, CommandResult, OperationArgs, OperationName, OperationResult,
} from "../../src/shell";
import { MOCK_CARRIER, pageBridgeScript } from "./page_bridge";

/** An answer that rejects the call with this error text. */
export class Failure {
  constructor(readonly text: string) {}
}
export const fail = (text: string) => new Failure(text);

/** An answer that never comes (a call left pending). */
export const NEVER = Symbol("never");

type EventOperation = "plugin:event|listen" | "plugin:event|unlisten";

/** What a test may answer: Quirn's commands and the shell's extension operations but the bridge's own. */
export type Answerable = CommandName | Exclude<OperationName, EventOperation>;
export type ArgsOf<K extends Answerable> = K extends CommandName ? CommandArgs<K>
  : K extends OperationName ? OperationArgs<K> : never;
export type ResultOf<K extends Answerable> = K extends CommandName ? CommandResult<K>
  : K extends OperationName ? OperationResult<K> : never;

type Reply<K extends Answerable> = ResultOf<K> | Failure | typeof NEVER;
/** A result, a failure, a call left pending, or a function of the call's arguments giving one. */
export type Answer<K extends Answerable> = Reply<K> | ((args: ArgsOf<K>) => Reply<K> | Promise<Reply<K>>);
export type AnswerTable = { [K in Answerable]?: Answer<K> };

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** How long emit() waits for the page to listen for the event before sending it all the same. */
const LISTEN_WAIT_MS = 30000;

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
  get_database_notice: null,
  get_database_state: { readOnly: false },
  get_transcription_history: [],
  get_vocabulary: [],
  get_prompts: [],
  get_sound_options: [],
  get_llm_provider_config: { provider: "local", model: null, has_key: false },
  list_audio_devices: [{ name: "Built-in Microphone", is_default: true }],
  init_global_shortcuts: null,
  get_shortcut_problems: [],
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
  private unanswered = 0; // calls taken whose answer has not reached the page yet
  /** The page's live listeners (id to event), since its last navigation. */
  private readonly listeners = new Map<number, string>();
  private nextListenerId = 1;

  /** `answers` replace the entries of `base` (the main window's start-up answers by default). */
  constructor(answers: AnswerTable = {}, base: AnswerTable = MAIN_WINDOW_ANSWERS) {
    this.answers = { ...base, ...answers };
  }

  /** Sets the answer to a command from now on. */
  answer<K extends Answerable>(cmd: K, answer: Answer<K>): void {
    (this.answers as Record<string, unknown>)[cmd] = answer;
  }

  /** Installs the bridge into a page; call before the page loads. */
  async attach(page: Page): Promise<void> {
    this.page = page;
    page.on("framenavigated", (frame) => {
      if (frame === page.mainFrame()) this.listeners.clear();
    });
    await page.exposeBinding("__quirnMockSend", (_source, text: string) => {
      void this.handle(text);
    });
    await page.addInitScript({ content: pageBridgeScript(MOCK_CARRIER) });
  }

  private async handle(text: string): Promise<void> {
    const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
    if (cmd === "plugin:event|listen" || cmd === "plugin:event|unlisten") return this.eventOperation(id, cmd, args);
    this.calls.push({ cmd, args });
    this.unanswered++;
    this.settleWaiters();
    try {
      const reply = await this.replyTo(id, cmd, args);
      if (reply) await this.deliver(JSON.stringify(reply));
    } finally {
      this.unanswered--;
      this.settleWaiters();
    }
  }

  /** The reply to one call as its answer gives it; nothing for NEVER. */
  private async replyTo(id: number, cmd: string, args: Record<string, unknown>): Promise<Record<string, unknown> | null> {
    try {
      let answer = Object.hasOwn(this.answers, cmd)
        ? (this.answers as Record<string, unknown>)[cmd]
        : fail(`Unknown command: ${cmd}`);
      if (typeof answer === "function") answer = await (answer as (a: Record<string, unknown>) => unknown)(args);
      if (answer === NEVER) return null;
      return answer instanceof Failure ? { id, error: answer.text } : { id, ok: answer ?? null };
    } catch (e) {
      return { id, error: e instanceof Failure ? e.text : String(e) };
    }
  }

  /** Answers the bridge's listener bookkeeping as the desktop shell does: an id, then null. */
  private async eventOperation(id: number, cmd: EventOperation, args: Record<string, unknown>): Promise<void> {
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(Number(args.eventId));
      return this.deliver(JSON.stringify({ id, ok: null }));
    }
    const listenerId = this.nextListenerId++;
    await this.deliver(JSON.stringify({ id, ok: listenerId }));
    // Counted once the page has its id: from then on it hands the event to its handler.
    this.listeners.set(listenerId, String(args.event));
    this.settleWaiters();
  }

  private settleWaiters(): void {
    this.waiters = this.waiters.filter((w) => (w.test() ? (w.done(), false) : true));
  }

  private async deliver(text: string): Promise<void> {
    if (!this.page || this.page.isClosed()) return;
    await this.page.evaluate((t) => window.__QUIRN__ && (window.__QUIRN__ as unknown as { receive(t: string): void }).receive(t), text)
      .catch(() => {}); // the page may be navigating or closing
  }

  /** Whether the page listens for `event` now. */
  listening(event: string): boolean {
    return [...this.listeners.values()].includes(event);
  }

  /**
   * Emits a backend event into the page, once the page listens for it (or after 30 s all the same: a busy
   * machine may take that long to start a page).
   */
  async emit(event: string, payload: unknown): Promise<void> {
    await this.until(() => this.listening(event), LISTEN_WAIT_MS).catch(() => {});
    await this.deliver(JSON.stringify({ event, payload }));
  }

  /**
   * Waits until every call so far (but those answered NEVER) has its answer in the page and the page has drawn
   * twice since: what the answers change is on the page then, and a check that something did not happen holds.
   * Not for pages whose clock a test holds (their frames wait for it).
   */
  async settled(timeoutMs = 30000): Promise<void> {
    await this.until(() => this.unanswered === 0, timeoutMs, () => `${this.unanswered} calls still unanswered`);
    await this.page?.evaluate(
      () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
    );
  }

  /** Arguments of every call of `cmd`, in order. */
  callsOf<K extends Answerable>(cmd: K): ArgsOf<K>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args as ArgsOf<K>);
  }

  /** Command names in the order they were called. */
  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** Resolves once `cmd` has been called `count` times in all. */
  waitForCall(cmd: Answerable, count = 1, timeoutMs = 30000): Promise<void> {
    return this.until(() => this.callsOf(cmd).length >= count, timeoutMs,
      () => `${cmd} was called ${this.callsOf(cmd).length} times, not ${count}`);
  }

  private until(test: () => boolean, timeoutMs: number, failure = () => "timed out"): Promise<void> {
    if (test()) return Promise.resolve();
    return new Promise((ok, bad) => {
      const timer = setTimeout(() => bad(new Error(failure())), timeoutMs);
      this.waiters.push({ test, done: () => { clearTimeout(timer); ok(); } });
    });
  }
}
