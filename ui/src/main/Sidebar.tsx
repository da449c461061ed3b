import { BarChart3, BookOpen, House, Info, Keyboard, Lightbulb, Settings, TriangleAlert } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import { formatShortcut } from "../lib/formatShortcut";
import { GuardedSwitch, SwitchRow } from "../components/Switch";
import { useSettingsStore } from "../stores/settingsStore";
import { openAbout } from "../features/about/actions";
import { useProviderStore } from "../features/settings/settingsViewStore";
import { doesNotWork, problemOf, useShortcutProblemsStore } from "../features/shortcuts/problemsStore";
import { askConfirmation, showView } from "./actions";
import { LlmCleanupRow } from "./LlmCleanupRow";
import { useMainWindowStore, type ViewId } from "./mainWindowStore";

function CountBadge({ count }: { count: number }) {
  if (count === 0) return null;
  return <span data-testid="badge" className="text-xs font-semibold text-gray-500 dark:text-gray-400">{count}</span>;
}

/** The first shortcut; marked, with the reason as its tooltip, when it does not work here. */
function ShortcutBadge() {
  const first = useSettingsStore((s) => s.globalShortcuts[0]);
  const problem = useShortcutProblemsStore((s) => problemOf(s, first?.id));
  const text = formatShortcut(first?.shortcut_str ?? "");
  // A long combination ("Super+Shift+Page Down") is cut, never the row's icon or label.
  if (problem === null)
    return <span data-testid="badge" title={text} className="min-w-0 truncate font-mono text-xs text-gray-500 dark:text-gray-400">{text}</span>;
  return (
    <span
      data-testid="badge"
      data-problem="true"
      title={doesNotWork(first?.shortcut_str ?? "", problem)}
      className="flex min-w-0 items-center gap-1 font-mono text-xs text-orange-600 dark:text-orange-400"
    >
      <TriangleAlert size={12} aria-label="not working" className="shrink-0" />
      <span className="truncate">{text}</span>
    </span>
  );
}

function ProviderBadge() {
  const provider = useProviderStore((s) => s.provider);
  const hasKey = useProviderStore((s) => s.hasKey);
  const keyError = useProviderStore((s) => s.keyError);
  if (provider === "local") return null;
  // A key that cannot be read (a locked keyring) is not "No key".
  const unreadable = !hasKey && keyError !== null;
  return (
    <span data-testid="badge" title={unreadable ? keyError : undefined}
      className="flex items-center gap-1 text-[11px] text-gray-500 dark:text-gray-400">
      <span className={`h-1.5 w-1.5 rounded-full ${hasKey ? "bg-green-500" : unreadable ? "bg-orange-500" : "bg-gray-400"}`} />
      {hasKey ? provider : unreadable ? "Key unreadable" : "No key"}
    </span>
  );
}

function PromptBadge() {
  return <CountBadge count={useSettingsStore((s) => s.prompts.length)} />;
}

function VocabularyBadge() {
  return <CountBadge count={useSettingsStore((s) => s.vocabulary.length)} />;
}

interface NavItem {
  label: string;
  Icon: ComponentType<{ size?: number; className?: string }>;
  view: ViewId | null;
  Badge?: () => ReactNode;
}

export const NAV_ITEMS: NavItem[] = [
  { label: "Home", Icon: House, view: "home" },
  { label: "Prompt Bank", Icon: Lightbulb, view: "prompt-bank", Badge: PromptBadge },
  { label: "Shortcuts", Icon: Keyboard, view: "shortcuts", Badge: ShortcutBadge },
  { label: "Vocabulary", Icon: BookOpen, view: "vocabulary", Badge: VocabularyBadge },
  { label: "Stats", Icon: BarChart3, view: "stats" },
  { label: "Settings", Icon: Settings, view: "settings", Badge: ProviderBadge },
  { label: "About", Icon: Info, view: null },
];

function choose(item: NavItem) {
  if (item.view === null) openAbout();
  else showView(item.view);
}

function Navigation() {
  const current = useMainWindowStore((s) => s.view);
  return (
    <nav className="rounded-xl bg-gray-100 p-1 dark:bg-gray-900">
      {NAV_ITEMS.map((item) => {
        const active = item.view === current;
        return (
          <button
            key={item.label}
            type="button"
            data-testid={`nav-${item.view ?? "about"}`}
            aria-current={active ? "page" : undefined}
            onClick={() => choose(item)}
            className={`flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left text-sm font-medium ${
              active
                ? "bg-white text-gray-900 shadow-sm dark:bg-gray-800 dark:text-gray-100"
                : "text-gray-600 hover:bg-gray-200/60 dark:text-gray-400 dark:hover:bg-gray-800/50"
            }`}
          >
            <item.Icon size={16} className="shrink-0" />
            <span className="flex-1">{item.label}</span>
            {item.Badge ? <item.Badge /> : null}
          </button>
        );
      })}
    </nav>
  );
}

function ClipboardPasteRow() {
  const on = useSettingsStore((s) => s.useClipboardFallback);
  return (
    <SwitchRow label="Clipboard paste">
      <GuardedSwitch
        label="Clipboard paste"
        on={on}
        onClass="bg-gray-500 dark:bg-gray-400"
        turnOn={() => useSettingsStore.getState().setUseClipboardFallback(true)}
        onAskOff={() => askConfirmation("clipboard-paste")}
      />
    </SwitchRow>
  );
}

/**
 * The left column: speech-model block (slot), navigation and the two switches, which scroll on
 * their own when the window is too short for them (the download block takes room), and under
 * them the hint, always shown whole.
 */
export function Sidebar({ modelBlock }: { modelBlock?: ReactNode }) {
  return (
    <aside data-testid="sidebar" className="flex min-h-0 w-[220px] shrink-0 flex-col border-r border-gray-200 dark:border-gray-800">
      <div data-testid="sidebar-scroll" className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-2.5 pb-2">
        {modelBlock}
        <Navigation />
        <div className="border-t border-gray-200 pt-2 dark:border-gray-800">
          <LlmCleanupRow />
          <ClipboardPasteRow />
        </div>
      </div>
      <footer className="mx-2.5 mb-2.5 shrink-0 border-t border-gray-200 pt-2 text-[11px] leading-4 text-gray-400 dark:border-gray-800 dark:text-gray-500">
        Hold shortcut to record, release to transcribe
      </footer>
    </aside>
  );
}
