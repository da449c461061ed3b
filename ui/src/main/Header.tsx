import type { MouseEvent, ReactNode } from "react";
import { startWindowDrag } from "./actions";
import { StatusPill } from "./StatusPill";

/** Starts a window drag on a plain primary-button press (not the second click of a double click). */
function onHeaderMouseDown(event: MouseEvent<HTMLElement>) {
  if (event.buttons === 1 && event.detail < 2) {
    startWindowDrag();
  }
}

/** The 32 px bar across the window: drag region, brand text, update button and status. */
export function Header({ updateButton }: { updateButton?: ReactNode }) {
  return (
    <header
      data-testid="header"
      onMouseDown={onHeaderMouseDown}
      className="relative flex h-8 shrink-0 items-center justify-center border-b border-gray-200 dark:border-gray-800"
    >
      <span className="pointer-events-none select-none text-xs font-medium text-gray-700 dark:text-gray-300">
        Quirn_
      </span>
      {updateButton ? <div className="absolute right-[112px] top-1/2 -translate-y-1/2">{updateButton}</div> : null}
      <div className="absolute right-3 top-1/2 -translate-y-1/2">
        <StatusPill />
      </div>
    </header>
  );
}
