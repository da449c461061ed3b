// Placeholder: the Settings view is filled in by its own change.
export function SettingsView() {
  return <div data-testid="view-settings" className="p-4 text-sm text-gray-500 dark:text-gray-400">Settings</div>;
}
