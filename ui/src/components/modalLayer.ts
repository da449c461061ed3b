// Layers that take the whole window: the dialogs and the About splash. While one
// is open it owns the keyboard: it is the only part of the page that is not
// `inert`, Tab and Shift+Tab go round its own controls, and Escape does what the
// layer says (nothing when it says nothing). Layers stack: the newest one owns
// the keyboard, and when it goes the one below gets it back. A layer drawn
// above the others (the splash over the dialogs) stays on top of the stack
// even when a dialog opens after it.
import { useEffect, useRef, type RefObject } from "react";
import { eventKey } from "../lib/eventKey";

interface Layer {
  element: HTMLElement;
  /** Layers of a higher level lie above those of a lower one, whatever their order of opening. */
  level: number;
  /** The current Escape action of the layer's component; none: Escape does nothing. */
  escape: RefObject<(() => void) | undefined>;
  /** What had the focus before the layer opened; it gets it back when the layer goes. */
  returnTo: Element | null;
}

const LAYERS: Layer[] = [];
/** The elements this module made inert, so that it only ever clears its own marks. */
const MADE_INERT = new Set<HTMLElement>();

const FOCUSABLE = [
  "a[href]", "button:not([disabled])", "input:not([disabled])", "select:not([disabled])",
  "textarea:not([disabled])", "[tabindex]:not([tabindex='-1'])", "[contenteditable='true']",
].join(",");

/** The controls of `root` that Tab reaches, in document order. */
function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]") && el.getClientRects().length > 0);
}

/** The body's children that hold no part of the top layer become inert; the others are freed. */
function applyInert(): void {
  const top = LAYERS.at(-1);
  for (const el of MADE_INERT) el.inert = false;
  MADE_INERT.clear();
  if (!top) return;
  for (const child of document.body.children) {
    if (!(child instanceof HTMLElement) || child.contains(top.element) || child.inert) continue;
    child.inert = true;
    MADE_INERT.add(child);
  }
}

function onKeyDown(event: KeyboardEvent): void {
  const top = LAYERS.at(-1);
  if (!top || event.defaultPrevented) return;
  const key = eventKey(event);
  if (key === "Escape") {
    const escape = top.escape.current;
    if (!escape) return;
    event.preventDefault();
    escape();
    return;
  }
  if (key !== "Tab") return;
  const items = tabbables(top.element);
  event.preventDefault();
  if (items.length === 0) {
    top.element.focus();
    return;
  }
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at === -1 || at === items.length - 1 ? 0 : at + 1);
  items[next].focus();
}

function focusInside(element: HTMLElement): void {
  const wanted = element.querySelector<HTMLElement>("[data-autofocus]") ?? tabbables(element)[0] ?? element;
  if (wanted === element && !element.hasAttribute("tabindex")) element.tabIndex = -1;
  wanted.focus({ preventScroll: true });
}

function open(layer: Layer): void {
  if (LAYERS.length === 0) document.addEventListener("keydown", onKeyDown);
  const above = LAYERS.findIndex((l) => l.level > layer.level);
  if (above === -1) {
    LAYERS.push(layer);
  } else {
    // Opened under a higher layer: it gets the focus when that one goes, and later gives it
    // back where that one would have.
    const over = LAYERS[above];
    layer.returnTo = over.returnTo;
    over.returnTo = null;
    LAYERS.splice(above, 0, layer);
  }
  applyInert();
  if (LAYERS.at(-1) === layer) focusInside(layer.element);
}

function close(layer: Layer): void {
  const at = LAYERS.indexOf(layer);
  if (at === -1) return;
  const wasTop = at === LAYERS.length - 1;
  LAYERS.splice(at, 1);
  // A layer under the closed one hands its return target on, so focus ends where it started.
  if (!wasTop) LAYERS[at].returnTo = layer.returnTo;
  applyInert();
  if (LAYERS.length === 0) document.removeEventListener("keydown", onKeyDown);
  if (!wasTop) return;
  const target = layer.returnTo;
  const top = LAYERS.at(-1);
  if (target instanceof HTMLElement && target.isConnected && !target.closest("[inert]") && target !== document.body) {
    target.focus({ preventScroll: true });
  } else if (top) {
    focusInside(top.element);
  }
}

/** The levels of the window's layers, from the lowest. */
export const LAYER_LEVELS = { dialog: 0, splash: 1 } as const;

/**
 * Makes the element of `ref` a modal layer while the component is mounted: it takes the focus
 * (its `[data-autofocus]` element, else its first control, else itself), keeps Tab inside,
 * runs `onEscape` on Escape, and gives the focus back when it unmounts.
 */
export function useModalLayer(
  ref: RefObject<HTMLElement | null>,
  onEscape?: () => void,
  level: keyof typeof LAYER_LEVELS = "dialog",
): void {
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const layer: Layer = { element, level: LAYER_LEVELS[level], escape, returnTo: document.activeElement };
    open(layer);
    return () => close(layer);
  }, [ref, level]);
}
