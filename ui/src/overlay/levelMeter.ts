// The overlay's level meter as numbers: five bars that follow the input level
// with a gentle wobble, eased a quarter of the way per display frame.

export const BAR_WEIGHTS = [0.5, 0.8, 1, 0.8, 0.5] as const;
export const BAR_COUNT = BAR_WEIGHTS.length;
const SMOOTHING = 0.25;
const LEVEL_SCALE = 0.04;
export const FULL_HEIGHT = 22;
export const LEAST_HEIGHT = 4;
const LEAST_TARGET = 0.15;

/** The input level (an RMS amplitude) mapped to 0..1: a level of 0.04 or more fills the bars. */
export function mappedLevel(level: number): number {
  if (!(level > 0)) return 0;
  return Math.sqrt(Math.min(level / LEVEL_SCALE, 1));
}

/**
 * One display frame: moves each `smoothed` value (in place) a quarter of the way to its target
 * for mapped level `t` at time `seconds`, and returns the bars' heights in px.
 */
export function stepBars(smoothed: number[], t: number, seconds: number): number[] {
  return BAR_WEIGHTS.map((weight, i) => {
    const wobble = Math.sin(3.5 * seconds + 0.7 * i) * 0.15 + 1;
    const target = Math.max(LEAST_TARGET, t * weight * wobble);
    smoothed[i] += (target - smoothed[i]) * SMOOTHING;
    return Math.max(LEAST_HEIGHT, smoothed[i] * FULL_HEIGHT);
  });
}

/** A bar's opacity for its height: 0.6 at nothing, 1 at full scale. */
export const barOpacity = (height: number) => 0.6 + (height / FULL_HEIGHT) * 0.4;
