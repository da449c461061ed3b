// Number, duration, hour and date texts of the statistics view.

/** Whole seconds as "45s", "2m 5s" or "1h 2m" (seconds dropped from an hour on). */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** An hour of the day (0-23) as "12am", "11am", "12pm", "1pm". */
export function formatHour(hour: number): string {
  if (hour === 0) return "12am";
  if (hour === 12) return "12pm";
  return hour < 12 ? `${hour}am` : `${hour - 12}pm`;
}

/** Digits grouped for the locale (1,234,567 in US English). */
export function formatGrouped(n: number, locale?: string): string {
  return new Intl.NumberFormat(locale).format(n);
}

/** Rounded to the nearest integer, halves up. */
export function roundHalfUp(n: number): number {
  return Math.floor(n + 0.5);
}

/** "1 day", "0 days", "2 days". */
export function formatDays(n: number): string {
  return `${n} day${n === 1 ? "" : "s"}`;
}

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A "YYYY-MM-DD" text as that calendar day with abbreviated month ("Dec 14, 2026" in US
 * English) whatever the time zone: the day is formatted in UTC, where it was built.
 * Any other text is returned unchanged.
 */
export function formatCalendarDate(text: string, locale?: string): string {
  const m = DATE_TEXT.exec(text);
  if (!m) return text;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return text;
  date.setUTCFullYear(year); // years 0-99 are taken as 1900-1999 by Date.UTC
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", year: "numeric", timeZone: "UTC" }).format(date);
}
