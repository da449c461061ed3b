import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";

const SIZES = {
  /** In a dialog's body. */
  md: { text: "text-sm", icon: 16 },
  /** Under a small control of the sidebar. */
  sm: { text: "text-[11px] leading-4", icon: 12 },
} as const;

/**
 * Why the action beside it failed, in the warning colour with a warning sign. It is announced
 * when it appears and scrolled into view (under a control near the bottom of a scrolling column it
 * would start below the window's edge), and a long text (a path, an address) wraps instead of
 * widening its column.
 */
export function ErrorNote({ testId, size = "md", children }: {
  testId?: string;
  size?: keyof typeof SIZES;
  children: ReactNode;
}) {
  const { text, icon } = SIZES[size];
  const note = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    note.current?.scrollIntoView?.({ block: "nearest" });
  }, []);
  return (
    <p
      ref={note}
      role="alert"
      data-testid={testId}
      className={`flex items-start gap-1.5 ${text} text-orange-600 [overflow-wrap:anywhere] dark:text-orange-400`}
    >
      <TriangleAlert size={icon} className="mt-0.5 shrink-0" />
      <span className="min-w-0">{children}</span>
    </p>
  );
}
