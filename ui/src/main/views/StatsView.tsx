// Placeholder: the Stats view is filled in by its own change.
export function StatsView() {
  return <div data-testid="view-stats" className="p-4 text-sm text-gray-500 dark:text-gray-400">Stats</div>;
}
