import { afterEach, describe, expect, it, vi } from "vitest";
import { createSettingsStore, PERSISTED_DEFAULTS, SETTINGS_KEY } from "../../src/stores/settingsStore";
import { prompt, word } from "../support/fixtures";

/** Local storage stand-in that counts writes. */
function memoryStorage(initial?: string) {
  const items = new Map<string, string>();
  if (initial !== undefined) items.set(SETTINGS_KEY, initial);
  let writes = 0;
  return {
    items,
    writes: () => writes,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => { writes++; items.set(k, v); },
    removeItem: (k: string) => void items.delete(k),
  };
}

const stored = (s: ReturnType<typeof memoryStorage>) => JSON.parse(s.items.get(SETTINGS_KEY)!);

const ORDER = [
  "theme", "selectedDevice", "useClipboardFallback", "useLlmCleanup", "llmPreset", "llmLocale",
  "whisperLanguage", "appOpacity", "chipTheme", "chipOpacity", "startSound", "startSoundEnabled",
  "startVolume", "successSound", "successSoundEnabled", "successVolume", "processingSound",
  "processingSoundEnabled", "processingVolume",
];

afterEach(() => vi.restoreAllMocks());

describe("SettingsStore", () => {
  it("starts from the defaults and writes the version-0 envelope in field order on a change", () => {
    const storage = memoryStorage();
    const store = createSettingsStore(storage);
    const s = store.getState();
    expect(Object.fromEntries(ORDER.map((k) => [k, (s as unknown as Record<string, unknown>)[k]]))).toEqual(PERSISTED_DEFAULTS);
    expect(s.globalShortcuts).toEqual([]);
    expect(s.llmDownloadProgress).toBe(0);
    expect(storage.writes()).toBe(0); // nothing written until something changes

    s.setTheme("dracula");
    const envelope = stored(storage);
    expect(Object.keys(envelope)).toEqual(["state", "version"]);
    expect(envelope.version).toBe(0);
    expect(Object.keys(envelope.state)).toEqual(ORDER);
    expect(envelope.state.theme).toBe("dracula");
    expect(JSON.stringify(envelope.state)).not.toMatch(/apiKey|prompts|vocabulary|globalShortcuts/);
  });

  it("merges stored members one by one: missing, mistyped and unknown values keep their defaults", () => {
    const storage = memoryStorage(JSON.stringify({
      state: {
        theme: "ocean", useLlmCleanup: false, llmPreset: "email", selectedDevice: "USB Mic",
        whisperLanguage: 42, chipOpacity: 7, llmLocale: "fr", chipTheme: "random", startVolume: "loud",
        bogus: "x", prompts: [prompt(1, "a")],
      },
      version: 0,
    }));
    const s = createSettingsStore(storage).getState();
    expect(s.theme).toBe("ocean");
    expect(s.useLlmCleanup).toBe(false);
    expect(s.llmPreset).toBe("email");
    expect(s.selectedDevice).toBe("USB Mic");
    expect(s.chipTheme).toBe("random");
    // Wrong type, out of range or an unknown name: the default.
    expect(s.whisperLanguage).toBe("en");
    expect(s.chipOpacity).toBe(0.9);
    expect(s.llmLocale).toBe("us");
    expect(s.startVolume).toBe(0.6);
    expect(s.prompts).toEqual([]); // lists are never taken from storage
    // Untouched fields keep their defaults.
    expect(s.successSound).toBe("gentle-alert");

    s.setLlmLocale("uk");
    const state = stored(storage).state;
    expect(state).not.toHaveProperty("bogus");
    expect(state).not.toHaveProperty("prompts");
    expect(state.theme).toBe("ocean");
  });

  it.each([
    ["an unknown theme id", JSON.stringify({ state: { theme: "neon" }, version: 0 })],
    ["text that is not JSON", "{not json"],
    ["a state that is not an object", JSON.stringify({ state: "dark", version: 0 })],
  ])("keeps the defaults for %s", (_name, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const s = createSettingsStore(memoryStorage(text)).getState();
    expect(s.theme).toBe("system");
  });

  it("discards an envelope of another version with the migration message and writes nothing back", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const text = JSON.stringify({ state: { theme: "dark", useLlmCleanup: false }, version: 1 });
    const storage = memoryStorage(text);
    const store = createSettingsStore(storage);
    expect(store.getState().theme).toBe("system");
    expect(store.getState().useLlmCleanup).toBe(true);
    expect(error).toHaveBeenCalledWith("State loaded from storage couldn't be migrated since no migrate function was provided");
    expect(storage.items.get(SETTINGS_KEY)).toBe(text);
    expect(storage.writes()).toBe(0);

    store.getState().setTheme("light"); // the next change replaces the item
    expect(stored(storage)).toMatchObject({ state: { theme: "light" }, version: 0 });
  });

  it("does not rewrite storage when only memory fields change (download progress)", () => {
    const storage = memoryStorage();
    const s = createSettingsStore(storage).getState();
    s.setTheme("dark");
    const before = storage.writes();
    for (let p = 0; p < 50; p++) s.setLlmDownloadProgress(p);
    s.setPrompts([prompt(1, "x")]);
    expect(storage.writes()).toBe(before);
    s.setUseClipboardFallback(false);
    expect(storage.writes()).toBe(before + 1);
  });

  it("keeps prompts pinned first, newest first, ties in their order", () => {
    const store = createSettingsStore(memoryStorage());
    const s = store.getState();
    s.setPrompts([prompt(1, "old", { updated_at: 10 }), prompt(2, "tie-a", { updated_at: 20 })]);
    s.addPromptItem(prompt(3, "tie-b", { updated_at: 20 }));
    expect(store.getState().prompts.map((p) => p.id)).toEqual([3, 2, 1]);
    s.updatePromptItem(1, { pinned: true });
    expect(store.getState().prompts.map((p) => p.id)).toEqual([1, 3, 2]);
    s.removePromptItem(3);
    expect(store.getState().prompts.map((p) => p.id)).toEqual([1, 2]);
  });

  it("keeps vocabulary sorted by word and edits the shortcut list by id", () => {
    const store = createSettingsStore(memoryStorage());
    const s = store.getState();
    s.addVocabularyItem(word(1, "zebra"));
    s.addVocabularyItem(word(2, "Apple"));
    s.addVocabularyItem(word(3, "mango"));
    expect(store.getState().vocabulary.map((v) => v.word)).toEqual(["Apple", "mango", "zebra"]);
    s.removeVocabularyItem(3);
    expect(store.getState().vocabulary.map((v) => v.id)).toEqual([2, 1]);

    s.addGlobalShortcut({ id: 4, shortcut_str: "F6", mode: "transcribe", created_at: 0 });
    s.addGlobalShortcut({ id: 5, shortcut_str: "F7", mode: "prompt_refine", created_at: 0 });
    s.removeGlobalShortcut(4);
    expect(store.getState().globalShortcuts.map((r) => r.id)).toEqual([5]);
  });
});
