// The recording level meter's arithmetic: seven bars that follow the input
// level, each smoothed per display frame with a slow wobble so the bars keep
// moving between level polls.
export const BAR_COUNT = 7;
export const BAR_WIDTH = 8; // px; also the least height
export const FULL_SCALE = 56; // px: the height of a smoothed value of 1, and the box's height
export const BAR_GAP = 6; // px
const SMOOTHING = 0.3;
const LEVEL_SCALE = 0.02;
const LEVEL_EXPONENT = 0.4;
export const BAR_WEIGHTS = [0.35, 0.6, 0.85, 1, 0.85, 0.6, 0.35] as const;
const SPAN = FULL_SCALE - BAR_WIDTH;

/** The input level mapped to 0..1: a level of LEVEL_SCALE or more fills the bars. */
export function mappedLevel(audioLevel: number): number {
  if (!(audioLevel > 0)) return 0;
  return Math.min(audioLevel / LEVEL_SCALE, 1) ** LEVEL_EXPONENT;
}

/**
 * One display frame: moves each smoothed value 30 % of the way to its target (`seconds` drives
 * the wobble) and returns the bars' heights in px. `smoothed` is updated in place.
 */
export function meterFrame(smoothed: number[], audioLevel: number, seconds: number): number[] {
  const t = mappedLevel(audioLevel);
  return smoothed.map((value, i) => {
    const wobble = Math.sin(3 * seconds + 0.8 * i) * 0.2 + 1;
    const target = t * BAR_WEIGHTS[i] * wobble;
    smoothed[i] = value + (target - value) * SMOOTHING;
    return Math.max(BAR_WIDTH, BAR_WIDTH + smoothed[i] * SPAN);
  });
}

/** Colour of bar `i`: red in the middle shading to blue at the ends. */
export function barColor(i: number): string {
  const d = Math.abs(i - 3) / 3;
  const red = Math.round(239 - 110 * d);
  const green = Math.round(68 + 50 * d);
  const blue = Math.round(68 + 170 * d);
  return `rgb(${red}, ${green}, ${blue})`;
}

/** Opacity of a bar of `height`: half at the least height, whole from full scale up. */
export function barOpacity(height: number): number {
  return Math.min(1, 0.5 + ((height - BAR_WIDTH) / SPAN) * 0.5);
}

/** Whole seconds as minutes, a colon and two-digit seconds ("0:07", "1:05", "60:00"). */
export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
