// Placeholder: the recording chip is filled in by its own change.
export function OverlayChip() {
  return <div data-testid="overlay-chip" />;
}
