import { TriangleAlert, X } from "lucide-react";
import { dismissLoadError } from "./actions";
import { useMainWindowStore } from "./mainWindowStore";

/** Said when the store is only read and its own notice could not be loaded. */
const READ_ONLY_TEXT =
  "The history database is only read: nothing new is saved into it, and the next start tries to repair it.";

/**
 * A strip under the header while a start-up load has failed, or with the store's notice (at
 * start-up or after a repair while running); the text is the backend's, shown as text and wrapped
 * in full (it may name a file the person needs to find), never cut short. While the store is only
 * read its notice cannot be dismissed: nothing new is saved for as long as that lasts.
 */
export function StartupErrorNotice() {
  const loadError = useMainWindowStore((s) => s.loadError);
  const notice = useMainWindowStore((s) => s.notice);
  const readOnly = useMainWindowStore((s) => s.readOnly);
  const storeText = notice ?? (readOnly ? READ_ONLY_TEXT : null);
  if (loadError === null && storeText === null) return null;
  const text = loadError !== null ? `Failed to initialize: ${loadError}` : storeText;
  const dismissible = loadError !== null || !readOnly;
  return (
    <div
      role="alert"
      data-testid="startup-error"
      data-read-only={readOnly || undefined}
      className="flex shrink-0 items-start gap-2 border-b border-orange-200 bg-orange-50 px-3 py-1 text-xs text-orange-800 dark:border-orange-900 dark:bg-orange-950/40 dark:text-orange-300"
    >
      <TriangleAlert size={14} className="mt-px shrink-0" />
      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{text}</span>
      {dismissible ? (
        <button
          type="button"
          aria-label="Dismiss"
          onClick={dismissLoadError}
          className="rounded p-0.5 hover:bg-orange-100 dark:hover:bg-orange-900/50"
        >
          <X size={12} />
        </button>
      ) : null}
    </div>
  );
}
