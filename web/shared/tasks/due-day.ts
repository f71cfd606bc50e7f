// The due-day label of tasks and the due-date picker.
import { daysFromToday, isSameDay } from "../../core/lib/format";

export function formatDueDay(value: Date | null | undefined, now = new Date()): string {
  if (!value) return "No date";
  if (isSameDay(value, now)) return "Today";
  if (isSameDay(value, new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1))) return "Tomorrow";
  const days = daysFromToday(value, now);
  if (days > -7 && days < 7) return value.toLocaleDateString(undefined, { weekday: "short" });
  return value.toLocaleDateString(undefined, { month: "short", day: "numeric", ...(value.getFullYear() !== now.getFullYear() ? { year: "numeric" } : {}) });
}
