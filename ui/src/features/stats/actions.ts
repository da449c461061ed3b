// What the Stats view does: loads the usage statistics.
import { errorText, invoke, type UsageStats } from "../../shell";

/** The statistics as the backend computes them now; null (and a logged line) when the load fails. */
export async function loadUsageStats(): Promise<UsageStats | null> {
  try {
    return await invoke("get_usage_stats");
  } catch (e) {
    console.error("Failed to load stats:", errorText(e));
    return null;
  }
}
