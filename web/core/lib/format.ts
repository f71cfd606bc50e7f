// Times, durations, day labels and the short forms of names (initials, a
// capital first letter), written the same way on every screen.
// All arithmetic is in the user's local time zone and default locale.

const DAY_MS = 86_400_000;

/** Month-grid column heads, Sunday first. */
export const WEEKDAY_INITIALS = ["S", "M", "T", "W", "T", "F", "S"] as const;

// Each toLocaleTimeString call builds a formatter anew, which a calendar of hundreds of blocks feels.
// The wall-clock time is read in the current zone and formatted in UTC, so a zone change still shows.
let timeFormat: Intl.DateTimeFormat | null = null;
// The text depends on the minute of the day alone: a heavy month formats each of its minutes once.
const timeTexts: string[] = [];

export function formatTime(date: Date): string {
  const hours = date.getHours();
  if (Number.isNaN(hours)) return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const minutes = date.getMinutes();
  const minute = hours * 60 + minutes;
  const known = timeTexts[minute];
  if (known !== undefined) return known;
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit", timeZone: "UTC" });
  return (timeTexts[minute] = timeFormat.format(Date.UTC(2000, 0, 1, hours, minutes)));
}

/** 0:00, 5:07, 59:59, 1:02:05. */
export function formatDuration(ms: number): string {
  const total = Math.floor(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const pad = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds)}` : `${minutes}:${pad(seconds)}`;
}

/** The same local day at 00:00:00.000. */
export function startOfDay(date: Date): Date {
  const day = new Date(date);
  day.setHours(0, 0, 0, 0);
  return day;
}

/** Local calendar days from `now`'s day to `date`'s: 0 today, 1 tomorrow, -1 yesterday. */
export function daysFromToday(date: Date, now: Date = new Date()): number {
  // Rounded, so a daylight-saving hour doesn't change the count of days.
  return Math.round((startOfDay(date).getTime() - startOfDay(now).getTime()) / DAY_MS);
}

export function formatDayLabel(value: Date | string | number): string {
  const date = new Date(value);
  const days = daysFromToday(date);
  if (days === 0) return "Today";
  if (days === 1) return "Tomorrow";
  if (days === -1) return "Yesterday";
  if (days >= 2 && days <= 6) return date.toLocaleDateString(undefined, { weekday: "long" });
  // A day of another year says which.
  const year = date.getFullYear() !== new Date().getFullYear() ? { year: "numeric" as const } : {};
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric", ...year });
}

/** A count as the user's locale writes it, with its thousands separators. */
export function formatCount(value: number): string {
  return value.toLocaleString();
}

export function isSameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** A new date on the same local day at `hour`:00:00.000. */
export function atHour(date: Date, hour = 17): Date {
  const at = new Date(date);
  at.setHours(hour, 0, 0, 0);
  return at;
}

/** "42s", "5m", "3h", "6d", then the short month and day; a time ahead of the clock is "0s". */
export function shortAgo(date: Date, now: Date = new Date()): string {
  const seconds = Math.max(0, Math.floor((now.getTime() - date.getTime()) / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d`;
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/**
 * One rung of a "… ago" ladder: its count is the previous rung's count (the
 * first: milliseconds) divided by `per`, to the nearest whole number, halves up.
 */
export interface AgoRung {
  per: number;
  under: number;
  text(count: number): string;
}

/** The text of the first rung whose count is under its bound; `beyond` of the last count past them all. */
export function agoText(elapsedMs: number, rungs: readonly AgoRung[], beyond: (count: number) => string = () => ""): string {
  let count = elapsedMs;
  for (const rung of rungs) {
    count = Math.round(count / rung.per);
    if (count < rung.under) return rung.text(count);
  }
  return beyond(count);
}

/** "just now", "5m ago", "3h ago", then the day label; "" for text that is no date. */
export function timeAgo(value: string | Date, now: Date = new Date()): string {
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return "";
  return agoText(
    now.getTime() - at.getTime(),
    [
      { per: 60_000, under: 1, text: () => "just now" },
      { per: 1, under: 60, text: (m) => `${m}m ago` },
      { per: 60, under: 6, text: (h) => `${h}h ago` },
    ],
    () => formatDayLabel(at),
  );
}

/**
 * Up to two upper-cased initials: the first character of each of the first two
 * words (split at runs of white space); `fallback` when there are none.
 */
export function nameInitials(name: string | null | undefined, fallback = "?"): string {
  const initials = (name ?? "")
    .split(/\s+/)
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => Array.from(word)[0]!)
    .join("")
    .toUpperCase();
  return initials || fallback;
}

/** A signed-in person's avatar: the full name's initials, else the e-mail's first two characters, else "?". */
export function avatarInitials(fullName: string | null | undefined, email: string | null | undefined): string {
  if (fullName) return nameInitials(fullName);
  if (email) return email.slice(0, 2).toUpperCase();
  return "?";
}

/** "role" → "Role": the first character upper-cased, the rest as written. */
export const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
