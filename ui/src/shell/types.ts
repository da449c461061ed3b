// The records and event payloads the backend sends, with their fields named
// and ordered as the backend writes them (snake_case). Every page uses these.

export type Mode = "transcribe" | "prompt_refine";
export type RecordingState = "idle" | "recording" | "processing" | "success" | "error";
export type Provider = "local" | "openai" | "anthropic" | "google" | "openrouter";

export interface TranscriptionRecord {
  id: string; // UUID v4
  text: string;
  timestamp: number; // Unix ms
  duration: number; // ms
  created_at: number; // Unix ms
  mode: string;
}

export interface ShortcutRecord {
  id: number;
  shortcut_str: string;
  mode: string;
  created_at: number;
}

/** A stored shortcut that does not work here; `reason` completes "… does not work: ". */
export interface ShortcutProblem {
  id: number;
  shortcut_str: string;
  reason: string;
}

export interface VocabularyRecord {
  id: number;
  word: string;
  created_at: number;
}

export interface PromptRecord {
  id: number;
  title: string;
  content: string;
  tags: string; // a JSON array of strings, as text
  pinned: boolean;
  created_at: number;
  updated_at: number;
}

export interface DailyCount {
  date: string;
  count: number;
}

export interface TagCount {
  tag: string;
  count: number;
}

export interface UsageStats {
  total_transcriptions: number;
  transcribe_count: number;
  prompt_refine_count: number;
  total_prompts: number;
  total_words: number;
  total_characters: number;
  total_recording_seconds: number;
  average_words_per_transcription: number;
  longest_transcription_words: number;
  busiest_day: string;
  busiest_day_count: number;
  busiest_hour: number;
  busiest_hour_count: number;
  current_streak_days: number;
  longest_streak_days: number;
  first_transcription_date: string | null;
  transcriptions_today: number;
  transcriptions_this_week: number;
  words_today: number;
  daily_counts: DailyCount[];
  top_tags: TagCount[];
}

export interface SoundConfig {
  start_sound: string;
  start_enabled: boolean;
  start_volume: number;
  success_sound: string;
  success_enabled: boolean;
  success_volume: number;
  processing_sound: string;
  processing_enabled: boolean;
  processing_volume: number;
}

export interface SoundInfo {
  id: string;
  label: string;
}

export interface WindowInfo {
  app_name: string;
  title: string;
  process_id: number;
}

export interface AudioDevice {
  name: string;
  is_default: boolean;
}

export interface LlmConfigResponse {
  provider: string; // "local" when none is set
  model: string | null;
  has_key: boolean;
  /** Why the saved key could not be read (a locked keyring); absent when it was read. */
  key_error?: string;
}

/** The `entry` of a "success" event. */
export interface TranscriptionEntryPayload {
  id: string;
  text: string;
  timestamp: number;
  duration: number;
  /** false when the store refused the entry: the text was delivered but is not in the history. */
  saved?: false;
}

/** Whether the store is only read (a damaged file that could not be repaired): every change fails. */
export interface DatabaseState {
  readOnly: boolean;
}

/** Payload of "recording-state-changed"; absent members are left out. */
export interface RecordingStateEvent {
  state: string;
  mode?: string;
  transcription?: string;
  error?: string;
  entry?: TranscriptionEntryPayload;
}

/** Payload of "model-download-progress" and "llm-model-download-progress". */
export interface DownloadProgress {
  downloaded: number; // bytes
  total: number; // bytes
  percentage: number; // 0 to 100
}
export type LlmDownloadProgress = DownloadProgress;

/** The self-updater's answer to a check when a newer version is offered (null when none is). */
export interface UpdateInfo {
  rid: number; // the shell's handle of the offered update, passed back to install it
  available: boolean;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

/** Events the backend and the shell emit to the pages, with their payloads. */
export interface EventPayloads {
  "recording-state-changed": RecordingStateEvent;
  "model-download-progress": DownloadProgress;
  "llm-model-download-progress": LlmDownloadProgress;
  "tray-llm-toggle": boolean;
  /** The store has a new notice (a repair while running, or one that could not be done). */
  "database-notice": null;
}
export type EventName = keyof EventPayloads;
