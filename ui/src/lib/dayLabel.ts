// Day labels and times of history entries in the user's locale and time zone.
// Days are counted between calendar dates, never as elapsed time divided by 24
// hours, so the 23- or 25-hour day of a daylight-saving change still counts as
// one day.
const MS_PER_DAY = 86_400_000;
/** Entries fewer than this many calendar days back are labelled with their weekday alone. */
const WEEKDAY_ONLY_DAYS = 7;

/** The local calendar date of `ms` as a day number (days since 1970-01-01 of that date). */
function localDayNumber(ms: number): number {
  const d = new Date(ms);
  return Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / MS_PER_DAY);
}

/**
 * "Today", "Yesterday", the weekday's full name for up to six days back (and for dates after
 * today), else weekday, month and day of the month ("Monday, March 3" in US English).
 */
export function dayLabel(timestamp: number, now: number, locale?: string): string {
  const days = localDayNumber(now) - localDayNumber(timestamp);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const date = new Date(timestamp);
  if (days < WEEKDAY_ONLY_DAYS) return date.toLocaleDateString(locale, { weekday: "long" });
  return date.toLocaleDateString(locale, { weekday: "long", month: "long", day: "numeric" });
}

/** Local hour and minute, two digits each ("09:41 AM" in US English). */
export function entryTime(timestamp: number, locale?: string): string {
  return new Date(timestamp).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}

export interface DayGroup<T> {
  label: string;
  entries: T[];
}

/**
 * Groups entries (newest first) by day label: a group is created where its label first occurs;
 * groups keep that order and their entries the list's order.
 */
export function groupByDay<T extends { timestamp: number }>(entries: readonly T[], now: number, locale?: string): DayGroup<T>[] {
  const groups = new Map<string, T[]>();
  for (const entry of entries) {
    const label = dayLabel(entry.timestamp, now, locale);
    const group = groups.get(label);
    if (group) group.push(entry);
    else groups.set(label, [entry]);
  }
  return [...groups].map(([label, list]) => ({ label, entries: list }));
}
