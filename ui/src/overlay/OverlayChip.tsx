// OverlayChip: the floating recording chip. It follows "recording-state-changed":
// while recording the brand, a pulsing dot, a live level meter and the elapsed
// time; while processing a spinner and a changing phrase; otherwise nothing.
// Theme and opacity are read from the stored settings at each recording start.
import { useEffect, useRef, useState } from "react";
import type { ChipTheme } from "../lib/chipThemes";
import { useBarFrames, usePhraseCycle } from "../lib/animationHooks";
import { createChipSettingsReader } from "./chipSettings";
import { followRecordingState, readAudioLevel } from "./actions";
import { BAR_COUNT, barOpacity, mappedLevel, stepBars, LEAST_HEIGHT } from "./levelMeter";

const LEVEL_POLL_MS = 100;
const ELAPSED_TICK_MS = 1000;

/** Whole seconds as "m:ss" (no hours field: 75 s is "1:15", an hour is "60:00"). */
function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(seconds % 60).padStart(2, "0")}`;
}

export function OverlayChip() {
  const [reader] = useState(() => createChipSettingsReader());
  const [state, setState] = useState("idle");
  const [mode, setMode] = useState("transcribe");
  const [theme, setTheme] = useState<ChipTheme>(() => reader.readChipTheme());
  const [opacity, setOpacity] = useState(() => reader.readChipOpacity());
  const stateRef = useRef(state);

  // One subscription for the life of the page.
  useEffect(
    () =>
      followRecordingState((payload) => {
        const next = typeof payload?.state === "string" ? payload.state : "idle";
        if (next === "recording" && stateRef.current !== "recording") {
          // A theme changed in the Settings view shows from the next recording on.
          setTheme(reader.readChipTheme());
          setOpacity(reader.readChipOpacity());
        }
        stateRef.current = next;
        setState(next);
        if (typeof payload?.mode === "string" && payload.mode !== "") setMode(payload.mode);
      }),
    [reader],
  );

  const recording = state === "recording";
  const { elapsed, level } = useRecordingClock(recording);

  if (!recording && state !== "processing") return <div data-testid="overlay-chip" data-state={state} />;

  const refine = mode === "prompt_refine";
  const glow = recording ? "recording" : refine ? "refine" : "processing";
  return (
    <div data-testid="overlay-chip" data-state={state} className="chip-container">
      <div className="chip" data-testid="chip" data-glow={glow} style={{ background: theme.bg, opacity }}>
        {recording ? (
          <>
            <div className="chip-brand" style={{ color: theme.brand }}>
              Quirn<span className="chip-cursor">_</span>
            </div>
            <div className="chip-dot">
              <span className="chip-dot-halo" style={{ background: theme.dot }} />
              <span style={{ background: theme.dot }} />
            </div>
            <LevelMeter level={level} color={theme.bar} />
            <div className="chip-elapsed" data-testid="chip-elapsed" style={{ color: theme.textMuted }}>
              {formatElapsed(elapsed)}
            </div>
          </>
        ) : (
          <>
            <div className="chip-shimmer" style={{ background: shimmerGradient(refine) }} />
            <div className="chip-spinner" data-testid="chip-spinner">
              <span
                style={
                  refine
                    ? { borderTopColor: "#ef4444", borderRightColor: "rgba(239,68,68,0.4)" }
                    : { borderTopColor: theme.spinner, borderRightColor: `${theme.spinner}66` }
                }
              />
            </div>
            <ChipPhrase key={String(refine)} mode={mode} color={refine ? "#f87171" : theme.textMuted} />
          </>
        )}
      </div>
    </div>
  );
}

function shimmerGradient(refine: boolean): string {
  const [edge, middle] = refine ? ["rgba(239,68,68,0.12)", "rgba(239,68,68,0.25)"] : ["rgba(255,255,255,0.08)", "rgba(255,255,255,0.15)"];
  return `linear-gradient(90deg, transparent 0%, ${edge} 40%, ${middle} 50%, ${edge} 60%, transparent 100%)`;
}

/**
 * While `recording`: whole seconds since it began (ticked each second) and the input level
 * (`get_audio_level` every 100 ms; a failed call keeps the last level, the last answer wins).
 * Leaving stops both timers and sets the level to 0; elapsed keeps its value until the next start.
 */
function useRecordingClock(recording: boolean) {
  const [elapsed, setElapsed] = useState(0);
  const [level, setLevel] = useState(0);
  // Reset while rendering the start, so the last recording's time never shows for a frame.
  const [wasRecording, setWasRecording] = useState(recording);
  if (recording !== wasRecording) {
    setWasRecording(recording);
    if (recording) setElapsed(0);
  }
  useEffect(() => {
    if (!recording) return;
    let live = true;
    const start = performance.now(); // monotonic: a wall-clock step must not bend the time
    const tick = setInterval(() => setElapsed(Math.floor((performance.now() - start) / 1000)), ELAPSED_TICK_MS);
    const poll = setInterval(() => {
      void readAudioLevel().then((answer) => {
        // An answer that comes after the recording ended must not bring the level back.
        if (live && answer !== null) setLevel(answer);
      });
    }, LEVEL_POLL_MS);
    return () => {
      live = false;
      clearInterval(tick);
      clearInterval(poll);
      setLevel(0);
    };
  }, [recording]);
  return { elapsed, level };
}

/**
 * The overlay's five-bar meter. Heights are written straight to the bars on each display frame
 * (no re-render per frame); each new meter starts from the least height, and its frame loop
 * ends when it disappears.
 */
function LevelMeter({ level, color }: { level: number; color: string }) {
  const target = useRef(0);
  target.current = mappedLevel(level);
  const bars = useBarFrames(BAR_COUNT, (smoothed, seconds) => stepBars(smoothed, target.current, seconds), barOpacity);
  return (
    <div className="chip-meter" data-testid="chip-meter">
      {Array.from({ length: BAR_COUNT }, (_, i) => (
        <div
          key={i}
          ref={(el) => { bars.current[i] = el; }}
          className="chip-bar"
          data-testid="chip-bar"
          style={{ background: color, height: LEAST_HEIGHT, opacity: barOpacity(LEAST_HEIGHT) }}
        />
      ))}
    </div>
  );
}

/**
 * The processing phrase: a random first one, then every 1.4 s a 200 ms fade out, a different
 * random one and a fade in; after it 0-3 dots stepping every 400 ms in a fixed-width box.
 */
function ChipPhrase({ mode, color }: { mode: string; color: string }) {
  const { phrase, shown, dots } = usePhraseCycle(mode);
  return (
    <div className="chip-phrase" style={{ color }}>
      <span className="chip-phrase-text" data-testid="chip-phrase" style={{ opacity: shown ? 1 : 0 }}>
        {phrase}
      </span>
      <span className="chip-phrase-dots" data-testid="chip-dots">{".".repeat(dots)}</span>
    </div>
  );
}
