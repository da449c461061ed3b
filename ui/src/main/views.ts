// The views of the main window: title of the content header, the control on
// its right (if any) and the view itself.
import type { ComponentType } from "react";
import { ClearMenu } from "../features/home/ClearHistory";
import { HomeView } from "../features/home/HomeView";
import { PromptBankHeaderControl, PromptBankView } from "../features/prompt-bank/PromptBankView";
import { SettingsView } from "../features/settings/SettingsView";
import { ShortcutsHeaderControl, ShortcutsView } from "../features/shortcuts/ShortcutsView";
import { StatsView } from "../features/stats/StatsView";
import { VocabularyView } from "../features/vocabulary/VocabularyView";
import type { ViewId } from "./mainWindowStore";

export interface ViewEntry {
  title: string;
  View: ComponentType;
  HeaderControl?: ComponentType;
}

export const VIEW_TABLE: Record<ViewId, ViewEntry> = {
  home: { title: "Home", View: HomeView, HeaderControl: ClearMenu },
  "prompt-bank": { title: "Prompt Bank", View: PromptBankView, HeaderControl: PromptBankHeaderControl },
  shortcuts: { title: "Shortcuts", View: ShortcutsView, HeaderControl: ShortcutsHeaderControl },
  vocabulary: { title: "Custom Vocabulary", View: VocabularyView },
  stats: { title: "Stats", View: StatsView },
  settings: { title: "Settings", View: SettingsView },
};
