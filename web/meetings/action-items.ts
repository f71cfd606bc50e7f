// The review page's working copy of each action item, and the rules its
// writes follow. The row itself is web/shared/tasks/action-items.ts.
import type { Meeting } from "../shared/meetings/meetings-store";
import type { ActionItem, ActionItemPriority } from "../shared/tasks/action-items";

export interface ReviewItem {
  item: ActionItem;
  dueAt: Date | null;
  priority: ActionItemPriority;
  destinations: { task: boolean; calendar: boolean };
  applied: boolean;
  dismissed: boolean;
}

export const isEmailItem = (item: ActionItem) => item.action_type === "email";

export function freshState(item: ActionItem): ReviewItem {
  return {
    item,
    dueAt: item.proposed_due_at ? new Date(item.proposed_due_at) : null,
    priority: item.priority,
    destinations: { task: true, calendar: item.priority === "high" },
    applied: item.state === "accepted",
    dismissed: item.state === "dismissed",
  };
}

/** The new row order; a row already listed keeps its working state whole. */
export function rebuildStates(previous: ReviewItem[], rows: ActionItem[]): ReviewItem[] {
  const known = new Map(previous.map((s) => [s.item.id, s]));
  return rows.map((row) => known.get(row.id) ?? freshState(row));
}

/** A stored due instant at 00:00 UTC is a day without a time of day. */
export function hasTimeOfDay(at: Date): boolean {
  return at.getUTCHours() !== 0 || at.getUTCMinutes() !== 0;
}

export function defaultHoldStart(dueAt: Date | null, now = new Date()): Date {
  const start = dueAt ? new Date(dueAt) : new Date(now.getTime() + 24 * 3_600_000);
  start.setHours(9, 0, 0, 0);
  return start;
}

/** The hold's start: the due time when it has one, else 09:00 local of its day (tomorrow without a due date). */
export function holdStart(dueAt: Date | null, now = new Date()): Date {
  return dueAt && hasTimeOfDay(dueAt) ? new Date(dueAt) : defaultHoldStart(dueAt, now);
}

export function matchParticipantEmail(participants: Meeting["participants"], name: string | null): string | null {
  if (!name || !Array.isArray(participants)) return null;
  const wanted = name.trim().toLowerCase();
  if (!wanted) return null;
  for (const p of participants) {
    if (typeof p !== "object" || p === null || !("name" in p) || !("email" in p)) continue;
    const { name: pName, email } = p as { name: unknown; email: unknown };
    if (typeof pName !== "string" || typeof email !== "string") continue;
    const n = pName.trim().toLowerCase();
    const e = email.trim();
    if (!n || !e) continue;
    if (n === wanted || n.includes(wanted) || wanted.includes(n)) return e.toLowerCase();
  }
  return null;
}

export function firstName(name: string): string {
  const trimmed = name.trim();
  return trimmed.split(/\s+/)[0] || trimmed;
}

export function fallbackEmailDraft(item: Pick<ActionItem, "title" | "recipient_name">): string {
  const hi = item.recipient_name ? `Hi ${firstName(item.recipient_name)},` : "Hi,";
  return [hi, "", item.title, "", "Best,"].join("\n");
}

export function conflictDescription(titles: string[]): string {
  const named = titles
    .slice(0, 2)
    .map((t) => `"${t}"`)
    .join(", ");
  return `${named}${titles.length > 2 ? " (+more)" : ""} overlap this slot.`;
}

export function soloCapturedDescription(tasks: number, reminders: number): string {
  const t = `${tasks} task${tasks === 1 ? "" : "s"}`;
  return reminders > 0 ? `${t} · ${reminders} reminder${reminders === 1 ? "" : "s"}` : t;
}

export function actionCounts(states: ReviewItem[]): { accepted: number; pending: number } {
  return {
    accepted: states.filter((s) => s.applied).length,
    pending: states.filter((s) => !s.applied && !s.dismissed).length,
  };
}
