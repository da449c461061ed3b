import { useRef, type HTMLAttributes, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useModalLayer } from "./modalLayer";

const WIDTHS = {
  340: "max-w-[340px]",
  360: "max-w-[360px]",
} as const;

/**
 * A modal dialog: a card of at most `width` px centred on a 50 % black backdrop over the whole
 * window, below the About splash. It is drawn on the page's body, above everything else, and
 * holds the keyboard while open (see `useModalLayer`): it focuses its `[data-autofocus]` control
 * or its first one, and Escape runs `onEscape` when given. `testId` names the backdrop; the other
 * attributes go to the element carrying the dialog role, inside the card.
 */
export function Dialog({ label, width = 360, testId, onEscape, children, ...dialog }: HTMLAttributes<HTMLDivElement> & {
  label: string;
  width?: keyof typeof WIDTHS;
  testId?: string;
  onEscape?: () => void;
  children: ReactNode;
}) {
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer, onEscape);
  return createPortal(
    <div ref={layer} data-testid={testId} className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-6">
      <div className={`w-full ${WIDTHS[width]} rounded-xl bg-white p-5 text-gray-900 shadow-xl dark:bg-gray-900 dark:text-gray-100`}>
        <div role="dialog" aria-modal="true" aria-label={label} {...dialog}>
          {children}
        </div>
      </div>
    </div>,
    document.body,
  );
}
