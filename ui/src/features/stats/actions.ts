// What the Stats view does: loads the usage statistics.
import { errorText, invoke, type UsageStats } from "../../shell";
import { useStatsStore } from "./statsStore";

/** Stats was chosen in the sidebar (also while shown): the view starts over and loads again. */
export function chooseStats(): void {
  useStatsStore.setState((s) => ({ choice: s.choice + 1 }));
}

/** The statistics as the backend computes them now; null (and a logged line) when the load fails. */
export async function loadUsageStats(): Promise<UsageStats | null> {
  try {
    return await invoke("get_usage_stats");
  } catch (e) {
    console.error("Failed to load stats:", errorText(e));
    return null;
  }
}
