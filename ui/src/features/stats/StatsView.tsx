import { useEffect, useState, type ReactNode } from "react";
import type { UsageStats } from "../../shell";
import { Chip } from "../../components/Chip";
import {
  formatCalendarDate, formatDays, formatDuration, formatGrouped, formatHour, roundHalfUp,
} from "../../lib/statsFormat";
import { loadUsageStats } from "./actions";
import { useStatsStore } from "./statsStore";
import { DailyBarChart } from "./DailyBarChart";
import { StatCard } from "./StatCard";

function Section({ title, children, grid = true }: { title: string; children: ReactNode; grid?: boolean }) {
  return (
    <section data-testid="stats-section" className="rounded-xl border border-gray-200 p-3 dark:border-gray-800">
      <h2 className="mb-2 text-[11px] font-bold uppercase tracking-wide text-gray-500 dark:text-gray-400">{title}</h2>
      {grid ? <div className="grid grid-cols-2 gap-2">{children}</div> : children}
    </section>
  );
}

function Centred({ text }: { text: string }) {
  return <div data-testid="stats-message" className="flex h-full items-center justify-center py-16 text-sm text-gray-500 dark:text-gray-400">{text}</div>;
}

function Stats({ stats }: { stats: UsageStats }) {
  const first = stats.daily_counts[0];
  const last = stats.daily_counts[stats.daily_counts.length - 1];
  return (
    <div data-testid="stats" className="flex flex-col gap-3 px-4 py-3">
      <Section title="Today">
        <StatCard label="Entries" value={String(stats.transcriptions_today)} />
        <StatCard label="Words" value={formatGrouped(stats.words_today)} />
      </Section>
      <Section title="All Time">
        <StatCard label="Entries" value={formatGrouped(stats.total_transcriptions)} />
        <StatCard label="Words" value={formatGrouped(stats.total_words)} />
        <StatCard label="Transcribe Mode" value={formatGrouped(stats.transcribe_count)} />
        <StatCard label="Prompt Mode" value={formatGrouped(stats.prompt_refine_count)} />
        <StatCard label="Recorded" value={formatDuration(stats.total_recording_seconds)} />
        <StatCard label="Avg/Entry" value={`${roundHalfUp(stats.average_words_per_transcription)} words`} />
      </Section>
      <Section title="Patterns">
        <StatCard label="Busiest Day" value={stats.busiest_day} detail={`${stats.busiest_day_count} transcriptions`} />
        <StatCard label="Peak Hour" value={formatHour(stats.busiest_hour)} detail={`${stats.busiest_hour_count} transcriptions`} />
        <StatCard label="Current Streak" value={formatDays(stats.current_streak_days)} />
        <StatCard label="Best Streak" value={formatDays(stats.longest_streak_days)} />
        {stats.longest_transcription_words > 0 ? (
          <StatCard label="Longest Entry" value={`${stats.longest_transcription_words} words`} />
        ) : null}
        {stats.first_transcription_date ? (
          <StatCard label="Member Since" value={formatCalendarDate(stats.first_transcription_date)} />
        ) : null}
      </Section>
      {first && last ? (
        <Section title="Last 30 Days" grid={false}>
          <DailyBarChart data={stats.daily_counts} />
          <div className="mt-1 flex justify-between text-[9px] text-gray-400 dark:text-gray-500">
            <span data-testid="chart-first">{first.date}</span>
            <span data-testid="chart-last">{last.date}</span>
          </div>
        </Section>
      ) : null}
      {stats.top_tags.length > 0 ? (
        <Section title="Top Tags" grid={false}>
          <div className="flex flex-wrap gap-1.5">
            {stats.top_tags.map((t, i) => (
              <Chip key={i} variant="count" testId="top-tag">
                {t.tag}
                <span className="text-[10px] text-gray-400">{t.count}</span>
              </Chip>
            ))}
          </div>
        </Section>
      ) : null}
    </div>
  );
}

/** Stats: loaded from the backend each time the view is chosen, also when it is already shown. */
export function StatsView() {
  const choice = useStatsStore((s) => s.choice);
  return <LoadedStats key={choice} />;
}

function LoadedStats() {
  const [loading, setLoading] = useState(true);
  const [stats, setStats] = useState<UsageStats | null>(null);
  useEffect(() => {
    let shown = true;
    void loadUsageStats().then((reply) => {
      if (!shown) return;
      if (reply) setStats(reply);
      setLoading(false);
    });
    return () => { shown = false; };
  }, []);
  let body: ReactNode;
  if (loading) body = <Centred text="Loading stats..." />;
  else if (!stats) body = <Centred text="Could not load stats" />;
  else body = <Stats stats={stats} />;
  return <div data-testid="view-stats" className="h-full">{body}</div>;
}
