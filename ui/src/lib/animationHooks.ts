// The animation loops the overlay chip and the main window share: bars redrawn
// on every display frame, and the processing phrase that changes with counting
// dots. Every timer and frame request ends when the component goes.
import { useEffect, useRef, useState } from "react";
import { phrasesFor, pickPhrase } from "./processingPhrases";

const PHRASE_CHANGE_MS = 1400;
const PHRASE_FADE_MS = 200;
const DOTS_STEP_MS = 400;

/**
 * Redraws `count` bars on every display frame: `step` moves the smoothed values (in place, each
 * starting at 0) for the time in seconds and returns the heights in px. Heights and opacities are
 * written straight into the bars' elements, so no frame re-renders. Returns the bars' refs.
 */
export function useBarFrames(count: number, step: (smoothed: number[], seconds: number) => number[],
                             opacity: (height: number) => number) {
  const bars = useRef<(HTMLDivElement | null)[]>([]);
  const latest = useRef(step);
  latest.current = step;
  useEffect(() => {
    const smoothed = new Array<number>(count).fill(0);
    let frame = requestAnimationFrame(function draw(now) {
      latest.current(smoothed, now / 1000).forEach((height, i) => {
        const bar = bars.current[i];
        if (!bar) return;
        bar.style.height = `${height}px`;
        bar.style.opacity = String(opacity(height));
      });
      frame = requestAnimationFrame(draw);
    });
    return () => cancelAnimationFrame(frame);
  }, [count, opacity]);
  return bars;
}

/**
 * The processing phrase of `mode`: a random first one, then every 1.4 s a 200 ms fade out
 * (`shown` false), a different random one and a fade in; `dots` steps 0-3 every 400 ms.
 */
export function usePhraseCycle(mode: string): { phrase: string; shown: boolean; dots: number } {
  const list = phrasesFor(mode);
  const [phrase, setPhrase] = useState(() => pickPhrase(list));
  const [shown, setShown] = useState(true);
  const [dots, setDots] = useState(0);
  const current = useRef(phrase);
  useEffect(() => {
    let swap: ReturnType<typeof setTimeout> | undefined;
    const change = setInterval(() => {
      setShown(false);
      clearTimeout(swap);
      swap = setTimeout(() => {
        current.current = pickPhrase(list, current.current);
        setPhrase(current.current);
        setShown(true);
      }, PHRASE_FADE_MS);
    }, PHRASE_CHANGE_MS);
    const step = setInterval(() => setDots((d) => (d + 1) % 4), DOTS_STEP_MS);
    return () => {
      clearInterval(change);
      clearInterval(step);
      clearTimeout(swap);
    };
  }, [list]);
  return { phrase, shown, dots };
}
