// Action items as the dashboard and the tasks page list them: straight from
// `action_items`, whatever rows the backend's rule lets the user see, each
// with its meeting's title and owner (only the owner may change an item).
// The row and its write are web/shared/tasks/action-items.ts.
import { supabase } from "../core/backend/client";
import { daysFromToday, isSameDay } from "../core/lib/format";
import { ACTION_ITEMS_SELECT, type ActionItem } from "../shared/tasks/action-items";

/** Rows per read of the tasks page; the rows after come by further reads as the list asks for them. */
export const TASKS_PAGE_LIMIT = 500;

export const PRIORITY_DOT: Record<string, string> = {
  high: "bg-red-400",
  medium: "bg-amber-400",
  low: "bg-sky-400",
};

// A read of the Tasks page's rows (action items, own tasks) as its functions narrow it (the client's own types
// are too deep to carry through).
export interface Query extends PromiseLike<{ data: unknown[] | null; error: { message: string } | null; count: number | null }> {
  eq(column: string, value: string): Query;
  neq(column: string, value: string): Query;
  gte(column: string, value: string): Query;
  lt(column: string, value: string): Query;
  is(column: string, value: null): Query;
  in(column: string, values: string[]): Query;
  or(filters: string): Query;
  order(column: string, options: { ascending: boolean }): Query;
  range(from: number, to: number): Query;
}

const itemsQuery = (columns: string, head = false) => supabase.from("action_items").select(columns, { count: "exact", head }) as unknown as Query;

function startOfDay(date: Date, days = 0): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/** The filter as the backend applies it: it passes what TASK_FILTERS passes. */
export function withTaskFilter(query: Query, filter: TaskFilter, now: Date): Query {
  switch (filter) {
    case "open":
      return query.neq("state", "dismissed");
    case "today":
      return query.eq("state", "accepted").gte("proposed_due_at", startOfDay(now).toISOString()).lt("proposed_due_at", startOfDay(now, 1).toISOString());
    case "overdue":
      return query.eq("state", "accepted").lt("proposed_due_at", now.toISOString());
    case "dismissed":
      return query.eq("state", "dismissed");
  }
}

/** A value inside a logic tree, quoted so that its commas, dots and brackets stay text. */
export function treeValue(text: string): string {
  return `"${text.replace(/[\\"]/g, "\\$&")}"`;
}

/** What a search matches: a title pattern, and the meetings whose title it matches. */
export interface SearchMatch {
  pattern: string;
  meetings: string[];
}

/** The search as the backend runs it: the trimmed text within a title, in any case; null for no search. */
export async function searchMatch(search: string): Promise<SearchMatch | null> {
  const needle = search.trim();
  if (!needle) return null;
  // Wildcards typed are taken as text.
  const pattern = `*${needle.replace(/[\\%_*]/g, "\\$&")}*`;
  const { data, error } = await supabase.from("meetings").select("id").ilike("title", pattern);
  if (error) throw new Error(error.message);
  return { pattern, meetings: ((data ?? []) as { id: string }[]).map((m) => m.id) };
}

/** A match as a logic tree over a row's own title and its meeting column. */
export function searchTree(match: SearchMatch, meetingColumn: string): string {
  const meetings = match.meetings.map(treeValue);
  return [`title.ilike.${treeValue(match.pattern)}`, ...(meetings.length ? [`${meetingColumn}.in.(${meetings.join(",")})`] : [])].join(",");
}

const itemTree = async (search: string) => {
  const match = await searchMatch(search);
  return match ? searchTree(match, "meeting_id") : null;
};

export interface ActionItemsPage {
  rows: ActionItem[];
  /** Every item the filter and search match, however many were read. */
  total: number;
  error: string | null;
}

/** One read of the tasks page: the items from `offset`, newest first, that the filter and search match. */
export async function loadActionItems(filter: TaskFilter = "open", search = "", offset = 0, now = new Date()): Promise<ActionItemsPage> {
  try {
    const tree = await itemTree(search);
    const filtered = withTaskFilter(itemsQuery(ACTION_ITEMS_SELECT), filter, now);
    const { data, error, count } = await (tree ? filtered.or(tree) : filtered)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false })
      .range(offset, offset + TASKS_PAGE_LIMIT - 1);
    if (error) return { rows: [], total: 0, error: error.message };
    const rows = (data ?? []) as ActionItem[];
    return { rows, total: count ?? offset + rows.length, error: null };
  } catch (failure) {
    return { rows: [], total: 0, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

/** The stat cards' counts, each a count read of its filter over every item the user may see. */
export async function countActionItems(now = new Date()): Promise<Record<TaskFilter, number> | null> {
  const counts = await Promise.all(
    TASK_FILTERS.map(async ({ key }) => {
      const { count, error } = await withTaskFilter(itemsQuery("id", true), key, now);
      if (error || count === null) return null;
      return [key, count] as const;
    }),
  );
  if (counts.some((c) => c === null)) return null;
  return Object.fromEntries(counts as (readonly [TaskFilter, number])[]) as Record<TaskFilter, number>;
}

/** A group's items as the backend tells them apart: what `actionItemDueGroup` puts in it, by the local day of `now`. */
function withDueGroup(query: Query, group: DueGroup, now: Date): Query {
  const day = (days: number) => startOfDay(now, days).toISOString();
  // A builder changes in place: the accepted state is added only to the groups that ask for it.
  const accepted = () => query.eq("state", "accepted");
  switch (group) {
    case "Dismissed":
      return query.eq("state", "dismissed");
    case "Awaiting your call":
      return query.eq("state", "pending");
    case "No due date":
      return accepted().is("proposed_due_at", null);
    case "Overdue":
      return accepted().lt("proposed_due_at", now.toISOString());
    case "Today":
      return accepted().gte("proposed_due_at", now.toISOString()).lt("proposed_due_at", day(1));
    case "Tomorrow":
      return accepted().gte("proposed_due_at", day(1)).lt("proposed_due_at", day(2));
    case "This week":
      return accepted().gte("proposed_due_at", day(2)).lt("proposed_due_at", day(7));
    case "Later this month":
      return accepted().gte("proposed_due_at", day(7)).lt("proposed_due_at", day(30));
    case "Further out":
      return accepted().gte("proposed_due_at", day(30));
  }
}

/** Each group's count over every item the filter and search match, as the backend counts them; null when a read failed. */
export async function countActionItemGroups(filter: TaskFilter, search: string, now = new Date()): Promise<Record<DueGroup, number> | null> {
  try {
    const tree = await itemTree(search);
    const counts = await Promise.all(
      DUE_GROUPS.map(async (group) => {
        const filtered = withDueGroup(withTaskFilter(itemsQuery("id", true), filter, now), group, now);
        const { count, error } = await (tree ? filtered.or(tree) : filtered);
        return error || count === null ? null : ([group, count] as const);
      }),
    );
    if (counts.some((c) => c === null)) return null;
    return Object.fromEntries(counts as (readonly [DueGroup, number])[]) as Record<DueGroup, number>;
  } catch {
    return null;
  }
}

const acceptedDue = (item: ActionItem): Date | null => (item.state === "accepted" && item.proposed_due_at ? new Date(item.proposed_due_at) : null);

export function isActionItemOverdue(item: ActionItem, now = new Date()): boolean {
  const due = acceptedDue(item);
  return due !== null && due.getTime() < now.getTime();
}

export function isActionItemDueToday(item: ActionItem, now = new Date()): boolean {
  const due = acceptedDue(item);
  return due !== null && isSameDay(due, now);
}

export const DUE_GROUPS = [
  "Overdue",
  "Today",
  "Tomorrow",
  "Awaiting your call",
  "This week",
  "Later this month",
  "Further out",
  "No due date",
  "Dismissed",
] as const;
export type DueGroup = (typeof DUE_GROUPS)[number];

export function actionItemDueGroup(item: ActionItem, now = new Date()): DueGroup {
  if (item.state === "dismissed") return "Dismissed";
  if (item.state === "pending") return "Awaiting your call";
  if (!item.proposed_due_at) return "No due date";
  if (isActionItemOverdue(item, now)) return "Overdue";
  if (isActionItemDueToday(item, now)) return "Today";
  const days = daysFromToday(new Date(item.proposed_due_at), now);
  if (days === 1) return "Tomorrow";
  if (days < 7) return "This week";
  if (days < 30) return "Later this month";
  return "Further out";
}

export type TaskFilter = "open" | "today" | "overdue" | "dismissed";

export const TASK_FILTERS: { key: TaskFilter; label: string; passes(item: ActionItem, now: Date): boolean }[] = [
  { key: "open", label: "Open", passes: (item) => item.state !== "dismissed" },
  { key: "today", label: "Today", passes: (item, now) => isActionItemDueToday(item, now) },
  { key: "overdue", label: "Overdue", passes: (item, now) => isActionItemOverdue(item, now) },
  { key: "dismissed", label: "Dismissed", passes: (item) => item.state === "dismissed" },
];

export function actionItemCounts(items: ActionItem[], now = new Date()): Record<TaskFilter, number> {
  const counts = { open: 0, today: 0, overdue: 0, dismissed: 0 };
  for (const item of items) for (const filter of TASK_FILTERS) if (filter.passes(item, now)) counts[filter.key]++;
  return counts;
}

const dueTime = (item: ActionItem) => (item.proposed_due_at ? new Date(item.proposed_due_at).getTime() : Infinity);

/** The groups to show, in order, without empty ones; within each the earliest due first (the sort is stable, so ties keep the load order). */
export function groupActionItems(items: ActionItem[], filter: TaskFilter, search: string, now = new Date()): { group: DueGroup; items: ActionItem[] }[] {
  const needle = search.trim().toLowerCase();
  const passes = TASK_FILTERS.find((f) => f.key === filter)!.passes;
  const groups = new Map<DueGroup, ActionItem[]>();
  for (const item of items) {
    if (!passes(item, now)) continue;
    if (needle && !`${item.title} ${item.meetings?.title ?? ""}`.toLowerCase().includes(needle)) continue;
    const group = actionItemDueGroup(item, now);
    groups.set(group, [...(groups.get(group) ?? []), item]);
  }
  return DUE_GROUPS.filter((g) => groups.has(g)).map((group) => ({
    group,
    items: groups.get(group)!.sort((a, b) => (dueTime(a) === dueTime(b) ? 0 : dueTime(a) < dueTime(b) ? -1 : 1)),
  }));
}
