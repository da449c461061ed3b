// Shown while a dictation is processed: a turning, swelling colour disc behind
// a ring spinner, and a phrase that changes every 1.4 s with counting dots.
import { usePhraseCycle } from "../../lib/animationHooks";
import "./home.css";

const PROMPT_LOOK = {
  text: "text-red-500 dark:text-red-400",
  ring: "border-t-red-500 border-r-red-500/40",
  gradient: "#ef4444, #dc2626, #be123c, #a855f7, #ec4899, #f43f5e, #9333ea, #c026d3, #fb7185, #ef4444",
};
const DEFAULT_LOOK = {
  text: "text-gray-500 dark:text-gray-400",
  ring: "border-t-purple-500 border-r-indigo-400/40",
  gradient: "#ec4899, #a855f7, #7c3aed, #2dd4bf, #60a5fa, #c026d3, #f43f5e, #db2777, #8b5cf6, #ec4899",
};

/** Created afresh for each processing (and each mode): the first phrase is random every time. */
export function ProcessingIndicator({ mode }: { mode: string }) {
  const look = mode === "prompt_refine" ? PROMPT_LOOK : DEFAULT_LOOK;
  const { phrase, shown, dots } = usePhraseCycle(mode);

  return (
    <div data-testid="processing-indicator" data-mode={mode} className="relative flex h-full min-h-[240px] items-center justify-center overflow-hidden">
      <div
        className="quirn-disc absolute h-[200px] w-[200px] rounded-full opacity-70 blur-[30px]"
        style={{ backgroundImage: `conic-gradient(from 0deg, ${look.gradient})` }}
      />
      <div className="relative h-12 w-12">
        <div className="absolute inset-0 rounded-full border-[2.5px] border-black/20 dark:border-black/40" />
        <div className={`absolute inset-0 animate-spin rounded-full border-[2.5px] border-transparent ${look.ring}`} />
      </div>
      <div className={`absolute inset-x-0 bottom-5 flex justify-center text-xs font-medium ${look.text}`}>
        <span data-testid="phrase" className={`transition-opacity duration-200 ${shown ? "opacity-100" : "opacity-0"}`}>
          {phrase}
        </span>
        <span data-testid="dots" className="inline-block w-[14px] text-left">{".".repeat(dots)}</span>
      </div>
    </div>
  );
}
