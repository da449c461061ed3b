/** A statistic: the value in bold (smaller as its text grows), the label in small capitals, an optional detail. */
export function StatCard({ label, value, detail }: { label: string; value: string; detail?: string }) {
  const size = value.length > 10 ? "text-sm" : value.length > 7 ? "text-base" : "text-xl";
  return (
    <div data-testid="stat-card" className="min-w-0 rounded-lg bg-gray-50 px-3 py-2 dark:bg-gray-900">
      <div data-testid="stat-value" className={`break-all font-bold leading-tight text-gray-900 dark:text-gray-100 ${size}`}>{value}</div>
      <div data-testid="stat-label" className="mt-0.5 text-[10px] font-semibold uppercase tracking-wide text-gray-500 dark:text-gray-400">{label}</div>
      {detail !== undefined ? (
        <div data-testid="stat-detail" className="text-[10px] text-gray-400 dark:text-gray-500">{detail}</div>
      ) : null}
    </div>
  );
}
