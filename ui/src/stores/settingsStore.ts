// SettingsStore: the page-wide settings (kept in local storage under
// "quirn-settings" as {"state": {...}, "version": 0}) and the lists loaded
// from the backend at each page load (memory only).
import { create, type StateCreator } from "zustand";
import { createJSONStorage, persist, type StateStorage } from "zustand/middleware";
import type { PromptRecord, ShortcutRecord, VocabularyRecord } from "../shell";
import { isThemeId } from "../lib/theme";
import { CHIP_THEME_SETTINGS } from "../lib/chipThemes";

export const SETTINGS_KEY = "quirn-settings";

export interface PersistedSettings {
  theme: string;
  selectedDevice: string | null;
  useClipboardFallback: boolean;
  useLlmCleanup: boolean;
  llmPreset: string;
  llmLocale: string;
  whisperLanguage: string;
  appOpacity: number;
  chipTheme: string;
  chipOpacity: number;
  startSound: string;
  startSoundEnabled: boolean;
  startVolume: number;
  successSound: string;
  successSoundEnabled: boolean;
  successVolume: number;
  processingSound: string;
  processingSoundEnabled: boolean;
  processingVolume: number;
}

export interface LoadedSettings {
  modelDownloaded: boolean;
  downloadProgress: number;
  globalShortcuts: ShortcutRecord[];
  llmModelDownloaded: boolean;
  llmDownloadProgress: number;
  vocabulary: VocabularyRecord[];
  prompts: PromptRecord[];
}

/** Defaults, in the stored order. */
export const PERSISTED_DEFAULTS: PersistedSettings = {
  theme: "system",
  selectedDevice: null,
  useClipboardFallback: true,
  useLlmCleanup: true,
  llmPreset: "general",
  llmLocale: "us",
  whisperLanguage: "en",
  appOpacity: 1,
  chipTheme: "midnight",
  chipOpacity: 0.9,
  startSound: "soft-pop",
  startSoundEnabled: true,
  startVolume: 0.6,
  successSound: "gentle-alert",
  successSoundEnabled: true,
  successVolume: 0.3,
  processingSound: "keyboard-close",
  processingSoundEnabled: false,
  processingVolume: 0.1,
};
export const PERSISTED_FIELDS = Object.keys(PERSISTED_DEFAULTS) as (keyof PersistedSettings)[];

export const LOADED_DEFAULTS: LoadedSettings = {
  modelDownloaded: false,
  downloadProgress: 0,
  globalShortcuts: [],
  llmModelDownloaded: false,
  llmDownloadProgress: 0,
  vocabulary: [],
  prompts: [],
};

export const PRESETS = ["general", "email", "formal", "casual", "code"] as const;
export const LOCALES = ["us", "uk"] as const;

type Setters<T> = { [K in keyof T as `set${Capitalize<string & K>}`]: (value: T[K]) => void };

export type SettingsState = PersistedSettings & LoadedSettings &
  Setters<PersistedSettings> & Setters<LoadedSettings> & {
    addGlobalShortcut: (record: ShortcutRecord) => void;
    removeGlobalShortcut: (id: number) => void;
    addVocabularyItem: (record: VocabularyRecord) => void;
    removeVocabularyItem: (id: number) => void;
    addPromptItem: (record: PromptRecord) => void;
    updatePromptItem: (id: number, changes: Partial<PromptRecord>) => void;
    removePromptItem: (id: number) => void;
  };

const inRange = (lo: number, hi: number) => (v: unknown) =>
  typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi;
const isBool = (v: unknown) => typeof v === "boolean";
const isText = (v: unknown) => typeof v === "string";
const isName = (v: unknown) => typeof v === "string" && v.trim() !== "";
const oneOf = (names: readonly string[]) => (v: unknown) => typeof v === "string" && names.includes(v);

/** What a stored value must be to be taken; anything else keeps the default. */
const VALID: Record<keyof PersistedSettings, (v: unknown) => boolean> = {
  theme: isThemeId,
  selectedDevice: (v) => v === null || isName(v),
  useClipboardFallback: isBool,
  useLlmCleanup: isBool,
  llmPreset: oneOf(PRESETS),
  llmLocale: oneOf(LOCALES),
  whisperLanguage: isName,
  appOpacity: inRange(0, 1),
  chipTheme: oneOf(CHIP_THEME_SETTINGS),
  chipOpacity: inRange(0.2, 1),
  startSound: isText,
  startSoundEnabled: isBool,
  startVolume: inRange(0, 1),
  successSound: isText,
  successSoundEnabled: isBool,
  successVolume: inRange(0, 1),
  processingSound: isText,
  processingSoundEnabled: isBool,
  processingVolume: inRange(0, 1),
};

/** Stored members merged over the current state one by one; unknown or invalid members are dropped. */
export function mergeStored<T extends PersistedSettings>(stored: unknown, current: T): T {
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return current;
  const merged = { ...current };
  const record = stored as Record<string, unknown>;
  for (const field of PERSISTED_FIELDS) {
    if (Object.hasOwn(record, field) && VALID[field](record[field])) {
      (merged as Record<string, unknown>)[field] = record[field];
    }
  }
  return merged;
}

/** The nineteen persisted fields, in their stored order. */
export function persistedPart(state: PersistedSettings): PersistedSettings {
  const out = {} as Record<string, unknown>;
  for (const field of PERSISTED_FIELDS) out[field] = state[field];
  return out as unknown as PersistedSettings;
}

/** Pinned first, then `updated_at` descending; ties keep their order (Array.sort is stable). */
export function sortPrompts(prompts: PromptRecord[]): PromptRecord[] {
  return [...prompts].sort((a, b) => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
    return b.updated_at - a.updated_at;
  });
}

const compareWords = (a: VocabularyRecord, b: VocabularyRecord) => a.word.localeCompare(b.word);

/**
 * Local storage that skips a write whose text equals the last one written, so a
 * change of a memory-only field (a download-progress tick) does not rewrite the item.
 */
export function dedupingStorage(storage: StateStorage): StateStorage {
  let last: string | null = null;
  return {
    getItem: (name) => storage.getItem(name),
    setItem: (name, value) => {
      if (value === last) return;
      last = value;
      return storage.setItem(name, value);
    },
    removeItem: (name) => {
      last = null;
      return storage.removeItem(name);
    },
  };
}

function capitalize(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1);
}

const settingsCreator: StateCreator<SettingsState> = (set) => {
  const setters: Record<string, (value: unknown) => void> = {};
  for (const field of [...PERSISTED_FIELDS, ...Object.keys(LOADED_DEFAULTS)]) {
    setters[`set${capitalize(field)}`] = (value) => set({ [field]: value } as Partial<SettingsState>);
  }
  return {
    ...PERSISTED_DEFAULTS,
    ...LOADED_DEFAULTS,
    ...(setters as unknown as Setters<PersistedSettings> & Setters<LoadedSettings>),
    addGlobalShortcut: (record) => set((s) => ({ globalShortcuts: [...s.globalShortcuts, record] })),
    removeGlobalShortcut: (id) => set((s) => ({ globalShortcuts: s.globalShortcuts.filter((r) => r.id !== id) })),
    addVocabularyItem: (record) => set((s) => ({ vocabulary: [...s.vocabulary, record].sort(compareWords) })),
    removeVocabularyItem: (id) => set((s) => ({ vocabulary: s.vocabulary.filter((r) => r.id !== id) })),
    addPromptItem: (record) => set((s) => ({ prompts: sortPrompts([record, ...s.prompts]) })),
    updatePromptItem: (id, changes) => set((s) => ({
      prompts: sortPrompts(s.prompts.map((p) => (p.id === id ? { ...p, ...changes } : p))),
    })),
    removePromptItem: (id) => set((s) => ({ prompts: s.prompts.filter((p) => p.id !== id) })),
  };
};

/** A settings store over the given storage (the webview's local storage in the app). */
export function createSettingsStore(storage: StateStorage) {
  return create<SettingsState>()(
    persist(settingsCreator, {
      name: SETTINGS_KEY,
      version: 0,
      storage: createJSONStorage(() => dedupingStorage(storage)),
      partialize: (state) => persistedPart(state),
      merge: (stored, current) => mergeStored(stored, current),
    }),
  );
}

function pageStorage(): StateStorage {
  try {
    if (typeof window !== "undefined" && window.localStorage) return window.localStorage;
  } catch {
    // Storage can be refused (a sandboxed page); the settings then live in memory.
  }
  const memory = new Map<string, string>();
  return {
    getItem: (k) => memory.get(k) ?? null,
    setItem: (k, v) => void memory.set(k, v),
    removeItem: (k) => void memory.delete(k),
  };
}

/** The page's one SettingsStore, filled from local storage before the first render. */
export const useSettingsStore = createSettingsStore(pageStorage());
