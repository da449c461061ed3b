import { Download, LoaderCircle } from "lucide-react";
import { installUpdate } from "./actions";
import { useUpdateStore } from "./updateStore";

/**
 * The header's "Update Available" label, while the check at mount found an update. `compact`
 * shows the icon alone, the label staying its tooltip and accessible name.
 */
export function UpdateButton({ compact = false }: { compact?: boolean }) {
  const available = useUpdateStore((s) => s.available);
  const updating = useUpdateStore((s) => s.updating);
  if (!available) return null;
  const label = updating ? "Updating..." : "Update Available";
  return (
    <button
      type="button"
      data-testid="update-button"
      disabled={updating}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => void installUpdate()}
      title={compact ? label : undefined}
      aria-label={compact ? label : undefined}
      className="flex items-center gap-1 rounded-full bg-purple-100 px-2 py-0.5 text-[11px] font-semibold text-purple-700 hover:bg-purple-200 disabled:opacity-50 dark:bg-purple-900/40 dark:text-purple-300 dark:hover:bg-purple-900/60"
    >
      {updating ? <LoaderCircle size={12} className="animate-spin" /> : <Download size={12} />}
      {compact ? null : label}
    </button>
  );
}
