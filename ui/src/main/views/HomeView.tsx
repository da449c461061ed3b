// Placeholder: the Home view is filled in by its own change.
export function HomeView() {
  return <div data-testid="view-home" className="p-4 text-sm text-gray-500 dark:text-gray-400">Home</div>;
}
