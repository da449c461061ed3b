import { TriangleAlert, X } from "lucide-react";
import { dismissLoadError } from "./actions";
import { useMainWindowStore } from "./mainWindowStore";

/**
 * A strip under the header while a start-up load has failed, or with the store's start-up notice;
 * the text is the backend's, shown as text and wrapped in full (it may name a file the person
 * needs to find), never cut short.
 */
export function StartupErrorNotice() {
  const loadError = useMainWindowStore((s) => s.loadError);
  const notice = useMainWindowStore((s) => s.notice);
  if (loadError === null && notice === null) return null;
  const text = loadError !== null ? `Failed to initialize: ${loadError}` : notice;
  return (
    <div
      role="alert"
      data-testid="startup-error"
      className="flex shrink-0 items-start gap-2 border-b border-orange-200 bg-orange-50 px-3 py-1 text-xs text-orange-800 dark:border-orange-900 dark:bg-orange-950/40 dark:text-orange-300"
    >
      <TriangleAlert size={14} className="mt-px shrink-0" />
      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{text}</span>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={dismissLoadError}
        className="rounded p-0.5 hover:bg-orange-100 dark:hover:bg-orange-900/50"
      >
        <X size={12} />
      </button>
    </div>
  );
}
