import type { ComponentType, MouseEvent } from "react";
import { useRecordingStore } from "../stores/recordingStore";
import { startWindowDrag } from "./actions";
import { pillLook, StatusPill } from "./StatusPill";

/** Starts a window drag on a plain primary-button press (not the second click of a double click). */
function onHeaderMouseDown(event: MouseEvent<HTMLElement>) {
  if (event.buttons === 1 && event.detail < 2) {
    startWindowDrag();
  }
}

/**
 * The 32 px bar across the window: drag region, brand text, update button and status. The update
 * button is told to be `compact` (its icon alone) while the status is too long to leave room for
 * its label beside the brand text.
 */
export function Header({ UpdateButton }: { UpdateButton?: ComponentType<{ compact: boolean }> }) {
  const wide = useRecordingStore((s) => pillLook(s.status, s.mode).wide === true);
  return (
    <header
      data-testid="header"
      onMouseDown={onHeaderMouseDown}
      className="relative flex h-8 shrink-0 items-center justify-center border-b border-gray-200 dark:border-gray-800"
    >
      <span className="pointer-events-none select-none text-xs font-medium text-gray-700 dark:text-gray-300">
        Quirn_
      </span>
      {/* The update button keeps 112 px from the right edge while the status is short, and moves
          left of a longer one ("Recording prompt...") instead of lying under it. */}
      <div className="absolute right-3 top-1/2 flex -translate-y-1/2 items-center gap-2">
        {UpdateButton ? <UpdateButton compact={wide} /> : null}
        <div className="flex min-w-[92px] justify-end">
          <StatusPill />
        </div>
      </div>
    </header>
  );
}
