import type { DailyCount } from "../../shell";

/** One bar per day of the last `maxBars` entries, scaled to the largest shown count (at least 4 % high). */
export function DailyBarChart({ data, maxBars = 30 }: { data: DailyCount[]; maxBars?: number }) {
  const shown = data.slice(-maxBars);
  const largest = Math.max(1, ...shown.map((d) => d.count));
  return (
    <div data-testid="daily-chart" className="flex h-10 items-end gap-px">
      {shown.map((d, i) => (
        <div
          key={`${d.date}-${i}`}
          data-testid="daily-bar"
          title={`${d.date}: ${d.count}`}
          style={{ height: `${Math.max(4, (d.count / largest) * 100)}%` }}
          className="min-w-[2px] flex-1 rounded-t-sm bg-purple-500"
        />
      ))}
    </div>
  );
}
