import { expect, it, vi } from "vitest";
import { applyProgress } from "../../src/features/models/actions";

it("changes the stored progress only when the whole percent changes, and finishes at 100", () => {
  let current = 0;
  const set = vi.fn((p: number) => { current = p; });
  const done = vi.fn();
  for (const p of [0.2, 0.7, 1.1, 1.9, 2.0, 57.3, 57.8, 99.99]) applyProgress(p, current, set, done);
  expect(set.mock.calls.map((c) => c[0])).toEqual([1.1, 2.0, 57.3, 99.99]);
  expect(done).not.toHaveBeenCalled();
  applyProgress(100, current, set, done);
  expect(done).toHaveBeenCalledOnce();
});
