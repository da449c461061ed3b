// Quirn's named commands and the desktop shell's extension operations, with
// their argument objects (camelCase keys) and results, so that every call site
// (and the browser tests' answer tables) is checked against one table.
import type {
  AudioDevice, DatabaseState, LlmConfigResponse, PromptRecord, ShortcutProblem, ShortcutRecord, SoundConfig,
  SoundInfo, TranscriptionRecord, UpdateInfo, UsageStats, VocabularyRecord, WindowInfo,
} from "./types";

type None = Record<string, never>;

export interface Commands {
  // audio
  set_audio_device: [{ deviceName: string | null }, null];
  start_recording: [None, null];
  stop_recording: [None, number[]];
  is_recording: [None, boolean];
  get_audio_level: [None, number];
  list_audio_devices: [None, AudioDevice[]];
  get_recording_state: [None, string];
  toggle_recording: [None, null];
  configure_recording: [{
    useClipboardFallback: boolean; useLlmCleanup: boolean; llmPreset: string; llmLocale: string;
    whisperLanguage: string;
  }, null];
  set_tray_recording: [{ recording: boolean }, null];
  // sound
  get_sound_config: [None, SoundConfig];
  set_sound_config: [{
    startSound: string; startEnabled: boolean; startVolume: number;
    successSound: string; successEnabled: boolean; successVolume: number;
    processingSound: string; processingEnabled: boolean; processingVolume: number;
  }, null];
  get_sound_options: [{ category: string }, SoundInfo[]];
  preview_sound: [{ category: string; soundId: string }, null];
  stop_preview_sound: [None, null];
  // focus, injection and permissions panes
  inject_text: [{ text: string }, null];
  inject_text_via_clipboard: [{ text: string }, null];
  capture_focus: [None, WindowInfo];
  get_target_window: [None, WindowInfo | null];
  clear_focus: [None, null];
  open_accessibility_settings: [None, null];
  open_microphone_settings: [None, null];
  open_input_monitoring_settings: [None, null];
  request_input_monitoring_permission: [None, boolean];
  // history
  get_database_notice: [None, string | null];
  get_database_state: [None, DatabaseState];
  get_transcription_history: [None, TranscriptionRecord[]];
  add_transcription: [{
    id: string; text: string; timestamp: number; duration: number; mode?: string | null;
  }, TranscriptionRecord];
  delete_transcription: [{ id: string }, boolean];
  delete_history_since: [{ sinceTimestamp: number }, number];
  clear_transcription_history: [None, number];
  // speech model
  get_model_path: [None, string];
  is_model_downloaded: [None, boolean];
  download_model: [None, string];
  transcribe_audio: [{ audioData: number[] }, string];
  // cleanup
  cleanup_transcription: [{ text: string; preset: string; locale: string }, string];
  download_llm_model: [None, null];
  test_llm_connection: [{ provider: string; apiKey?: string | null; model: string }, string];
  set_llm_provider: [{ provider: string; apiKey?: string | null; model: string }, null];
  clear_llm_provider: [None, null];
  get_llm_provider_config: [None, LlmConfigResponse];
  is_llm_model_downloaded: [None, boolean];
  get_llm_model_name: [None, string];
  get_llm_model_size: [None, string];
  // window
  set_window_alpha: [{ alpha: number }, null];
  set_window_opacity: [{ r: number; g: number; b: number; a: number }, null];
  // shortcuts
  get_shortcuts: [None, ShortcutRecord[]];
  get_current_shortcut: [None, string];
  add_shortcut: [{ shortcutStr: string; mode?: string | null }, ShortcutRecord];
  register_shortcut: [{ shortcutStr: string }, null];
  update_shortcut: [{ id: number; shortcutStr: string; mode?: string | null }, ShortcutRecord];
  remove_shortcut: [{ id: number }, boolean];
  init_global_shortcuts: [None, null];
  get_shortcut_problems: [None, ShortcutProblem[]];
  // store
  get_usage_stats: [None, UsageStats];
  get_vocabulary: [None, VocabularyRecord[]];
  add_vocabulary_word: [{ word: string }, VocabularyRecord];
  remove_vocabulary_word: [{ id: number }, boolean];
  clear_vocabulary: [None, number];
  add_prompt: [{ title: string; content: string; tags: string }, PromptRecord];
  get_prompts: [None, PromptRecord[]];
  update_prompt: [{ id: number; title: string; content: string; tags: string }, boolean];
  delete_prompt: [{ id: number }, boolean];
  toggle_pin_prompt: [{ id: number }, boolean];
  get_user_profile: [None, string | null];
  update_user_profile: [{ text: string }, null];
  clear_user_profile: [None, null];
  regenerate_user_profile: [None, string | null];
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K][0];
export type CommandResult<K extends CommandName> = Commands[K][1];

/** The shell's extension operations the pages use: "plugin:<extension>|<operation>". */
export interface ExtensionOperations {
  "plugin:macos-permissions|check_accessibility_permission": [None, boolean];
  "plugin:macos-permissions|check_microphone_permission": [None, boolean];
  "plugin:macos-permissions|check_input_monitoring_permission": [None, boolean];
  "plugin:macos-permissions|request_accessibility_permission": [None, boolean];
  "plugin:macos-permissions|request_microphone_permission": [None, boolean];
  "plugin:updater|check": [None, UpdateInfo | null];
  "plugin:updater|download_and_install": [{ rid: number }, null];
  "plugin:process|restart": [None, null];
  "plugin:window|start_dragging": [None, null];
  "plugin:opener|open_url": [{ url: string }, null];
  // The page bridge's own bookkeeping of `listen` (ui/bridge/page_bridge.js).
  "plugin:event|listen": [{ event: string }, number];
  "plugin:event|unlisten": [{ event: string; eventId: number }, null];
}

export type OperationName = keyof ExtensionOperations;
export type OperationArgs<K extends OperationName> = ExtensionOperations[K][0];
export type OperationResult<K extends OperationName> = ExtensionOperations[K][1];
