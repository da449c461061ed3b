// The stored shortcuts that do not work here (another program holds the keys,
// Linux never reports the key), each with the backend's reason; read after the
// shortcuts are registered and after every change of them.
import { create } from "zustand";
import type { ShortcutProblem, ShortcutRecord } from "../../shell";
import { formatShortcut } from "../../lib/formatShortcut";

export interface ProblemsState {
  problems: ShortcutProblem[];
}

export const useShortcutProblemsStore = create<ProblemsState>()(() => ({ problems: [] }));

/** "F6 does not work: F6 is already taken by another application". */
export function doesNotWork(shortcut: string, reason: string): string {
  return `${formatShortcut(shortcut)} does not work: ${reason}`;
}

/** Why the shortcut with this id does not work, or null when it works. */
export function problemOf(state: ProblemsState, id: number | undefined): string | null {
  return state.problems.find((p) => p.id === id)?.reason ?? null;
}

/**
 * When no stored shortcut works, the first one and why (nothing can start a dictation); null
 * while one works, or before any is known not to.
 */
export function noShortcutWorks(state: ProblemsState, shortcuts: ShortcutRecord[]): ShortcutProblem | null {
  if (shortcuts.length === 0 || !shortcuts.every((r) => problemOf(state, r.id) !== null)) return null;
  return state.problems.find((p) => p.id === shortcuts[0].id) ?? null;
}
