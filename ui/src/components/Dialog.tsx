import type { HTMLAttributes, ReactNode } from "react";

const WIDTHS = {
  340: "max-w-[340px]",
  360: "max-w-[360px]",
} as const;

/**
 * A modal dialog: a card of at most `width` px centred on a 50 % black backdrop over the whole
 * window, below the About splash. `testId` names the backdrop; the other attributes go to the
 * element carrying the dialog role, inside the card.
 */
export function Dialog({ label, width = 360, testId, children, ...dialog }: HTMLAttributes<HTMLDivElement> & {
  label: string;
  width?: keyof typeof WIDTHS;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <div data-testid={testId} className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-6">
      <div className={`w-full ${WIDTHS[width]} rounded-xl bg-white p-5 shadow-xl dark:bg-gray-900`}>
        <div role="dialog" aria-modal="true" aria-label={label} {...dialog}>
          {children}
        </div>
      </div>
    </div>
  );
}
