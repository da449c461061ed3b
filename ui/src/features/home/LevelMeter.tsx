// Seven bars following the microphone level while a dictation records, with
// the time since the meter appeared. The bars are drawn on every display frame
// straight into their elements; React renders only the once-a-second time.
import { useEffect, useState } from "react";
import { useBarFrames } from "../../lib/animationHooks";
import { BAR_COUNT, BAR_GAP, BAR_WIDTH, FULL_SCALE, barColor, barOpacity, formatElapsed, meterFrame } from "./levelBars";
import { useRecordingStore } from "../../stores/recordingStore";

const BARS = Array.from({ length: BAR_COUNT }, (_, i) => i);

export function LevelMeter() {
  const bars = useBarFrames(
    BAR_COUNT, (smoothed, seconds) => meterFrame(smoothed, useRecordingStore.getState().audioLevel, seconds), barOpacity);
  const [elapsed, setElapsed] = useState(0);

  useEffect(() => {
    const start = Date.now();
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - start) / 1000)), 1000);
    return () => clearInterval(timer);
  }, []);

  return (
    <div data-testid="level-meter" className="relative flex h-full min-h-[160px] items-center justify-center">
      <div className="flex items-center" style={{ height: FULL_SCALE, gap: BAR_GAP }}>
        {BARS.map((i) => (
          <div
            key={i}
            ref={(el) => { bars.current[i] = el; }}
            data-testid="meter-bar"
            className="rounded-full"
            style={{ width: BAR_WIDTH, height: BAR_WIDTH, opacity: barOpacity(BAR_WIDTH), backgroundColor: barColor(i) }}
          />
        ))}
      </div>
      <div className="absolute inset-x-0 bottom-5 flex items-center justify-center gap-1.5 text-xs font-medium text-gray-700 dark:text-gray-300">
        <span className="h-2 w-2 animate-pulse rounded-full bg-red-500" />
        <span>Recording</span>
        <span data-testid="elapsed" className="font-mono tabular-nums">{formatElapsed(elapsed)}</span>
      </div>
    </div>
  );
}
