// Placeholder: the Prompt Bank view is filled in by its own change.
export function PromptBankView() {
  return <div data-testid="view-prompt-bank" className="p-4 text-sm text-gray-500 dark:text-gray-400">Prompt Bank</div>;
}
