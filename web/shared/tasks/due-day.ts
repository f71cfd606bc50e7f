// The due-day label of tasks and the due-date picker.
import { isSameDay } from "../../core/lib/format";

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function formatDueDay(value: Date | null | undefined, now = new Date()): string {
  if (!value) return "No date";
  if (isSameDay(value, now)) return "Today";
  if (isSameDay(value, new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1))) return "Tomorrow";
  // Rounded, so a daylight-saving hour doesn't change the count.
  const days = Math.round((midnight(value) - midnight(now)) / 86_400_000);
  if (days > -7 && days < 7) return value.toLocaleDateString(undefined, { weekday: "short" });
  return value.toLocaleDateString(undefined, { month: "short", day: "numeric", ...(value.getFullYear() !== now.getFullYear() ? { year: "numeric" } : {}) });
}
