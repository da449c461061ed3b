// Placeholder: the Shortcuts view is filled in by its own change.
export function ShortcutsView() {
  return <div data-testid="view-shortcuts" className="p-4 text-sm text-gray-500 dark:text-gray-400">Shortcuts</div>;
}
