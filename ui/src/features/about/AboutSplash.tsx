import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { useModalLayer } from "../../components/modalLayer";
import { closeAbout, fadeAbout } from "./actions";
import { useAboutStore } from "./aboutStore";
import "./aboutSplash.css";

export const ABOUT_VERSION = "1.0.0";
export const ABOUT_BUILD = 1;
export const AUTO_CLOSE_MS = 4000;
export const FADE_MS = 300;

/** The launch splash (closes by itself after 4 s) and the About screen from the sidebar (stays). */
export function AboutSplash() {
  const open = useAboutStore((s) => s.open);
  const fading = useAboutStore((s) => s.fading);
  const autoClose = useAboutStore((s) => s.autoClose);

  useEffect(() => {
    if (!open || !autoClose || fading) return;
    const timer = setTimeout(fadeAbout, AUTO_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [open, autoClose, fading]);

  useEffect(() => {
    if (!open || !fading) return;
    // Removed FADE_MS after the fade began.
    const timer = setTimeout(closeAbout, FADE_MS);
    return () => clearTimeout(timer);
  }, [open, fading]);

  return open ? <SplashScreen fading={fading} /> : null;
}

/**
 * The splash itself, drawn on the page's body above everything: it holds the keyboard while
 * shown, with "Continue" focused, and Escape does what "Continue" does.
 */
function SplashScreen({ fading }: { fading: boolean }) {
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer, fadeAbout, "splash");
  return createPortal(
    <div
      ref={layer}
      role="dialog"
      aria-modal="true"
      aria-label="About Quirn"
      data-testid="about-splash"
      data-fading={fading ? "true" : "false"}
      className={`fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-linear-to-br from-purple-600 to-indigo-700 px-10 text-center text-white transition-opacity duration-300 ${
        fading ? "opacity-0" : "opacity-100"
      }`}
    >
      <img src="/quirn-icon.png" alt="Quirn" width={48} height={48} className="h-12 w-12 rounded-xl shadow-lg" />
      <h1 className="text-[30px] font-bold leading-9">
        Quirn<span className="about-blink">_</span> I
      </h1>
      <p className="text-xs text-purple-200">
        Version {ABOUT_VERSION} (Build {ABOUT_BUILD})
      </p>
      <p className="max-w-[340px] text-sm leading-5 text-white/90">
        Your AI-powered voice transcription assistant. Hold a shortcut key to dictate, release to transcribe.
      </p>
      <button
        type="button"
        data-testid="about-continue"
        data-autofocus
        onClick={fadeAbout}
        className="mt-2 rounded-lg bg-white/20 px-6 py-2 text-sm font-semibold text-white backdrop-blur hover:bg-white/30 focus-visible:outline-white"
      >
        Continue
      </button>
    </div>,
    document.body,
  );
}
