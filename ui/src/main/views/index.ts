// The views of the main window: title of the content header, the control on
// its right (if any) and the view itself.
import type { ComponentType } from "react";
import type { ViewId } from "../../stores/mainWindowStore";
import { HomeView } from "./HomeView";
import { ClearMenu } from "./home/ClearHistory";
import { PromptBankHeaderControl, PromptBankView } from "./PromptBankView";
import { ShortcutsHeaderControl, ShortcutsView } from "./ShortcutsView";
import { VocabularyView } from "./VocabularyView";
import { StatsView } from "./StatsView";
import { SettingsView } from "./SettingsView";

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
