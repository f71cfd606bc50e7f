// The follow-up dialog's arithmetic: its default times, the form's time texts,
// the attendees line and which calendar connections it may create events on.
import { canWriteCalendar, type EmailCalendarConnection, type EmailProvider } from "../shared/mail/email";

const HALF_HOUR_MS = 30 * 60_000;

/** The next weekday after today, at 09:00 local time. */
export function nextBusinessMorning(today: Date = new Date()): Date {
  const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1, 9, 0, 0, 0);
  while (day.getDay() === 0 || day.getDay() === 6) day.setDate(day.getDate() + 1);
  return day;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "YYYY-MM-DDTHH:MM" in local time, the form a date-time input takes. */
export function toLocalInputValue(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** A date-time input's text as a time, or null when it isn't one. */
export function readLocalInput(value: string): Date | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(value)) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export const plusHalfHour = (date: Date) => new Date(date.getTime() + HALF_HOUR_MS);

/** The end text after a change: start + 30 minutes when both are times and the end isn't after the start. */
export function correctedEnd(start: string, end: string): string {
  const s = readLocalInput(start);
  const e = readLocalInput(end);
  return s && e && e.getTime() <= s.getTime() ? toLocalInputValue(plusHalfHour(s)) : end;
}

/** Split at commas and semicolons, trimmed, empty parts dropped; addresses are not checked. */
export function splitAttendees(text: string): string[] {
  return text
    .split(/[,;]/)
    .map((part) => part.trim())
    .filter(Boolean);
}

/**
 * The connections events can be made on: writable ones, the newest of each
 * provider only, since an event is made per provider (the list comes newest first).
 */
export function writableConnections(connections: EmailCalendarConnection[]): EmailCalendarConnection[] {
  const kept: EmailCalendarConnection[] = [];
  for (const connection of connections) if (canWriteCalendar(connection) && !kept.some((k) => k.provider === connection.provider)) kept.push(connection);
  return kept;
}

export const PROVIDER_LABELS: Record<EmailProvider, string> = { google: "Google", outlook: "Outlook" };

export function scheduledDescription(provider: EmailProvider, attendees: number, invites: boolean): string {
  return `Added to your ${PROVIDER_LABELS[provider]} calendar${attendees > 0 && invites ? " — invites sent" : ""}.`;
}
