// Placeholder: the Custom Vocabulary view is filled in by its own change.
export function VocabularyView() {
  return <div data-testid="view-vocabulary" className="p-4 text-sm text-gray-500 dark:text-gray-400">Custom Vocabulary</div>;
}
