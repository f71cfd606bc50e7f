// The tasks page's reads of the user's own tasks: a page at a time, newest
// first, with the page's filter and search, and their counts, all asked of
// the backend. A task made from an action item is that item's row, so only
// tasks without one (`source_action_item_id` null) are read and counted here;
// the backend clears that column when the item goes with its meeting.
import { supabase } from "../core/backend/client";
import { readByIds } from "../core/backend/id-chunks";
import { pageRange, type RowsPage } from "../shared/lists/paged-rows";
import { countActionItemGroups, countActionItems, searchMatch, searchTree, TASKS_PAGE_LIMIT, treeValue, type Query, type TaskFilter } from "./action-items";
import { TASKS_PAGE_GROUPS, type TasksPageGroup } from "./own-tasks";
import { toTask, type Task, type TaskRow } from "./tasks-store";

/** Every fresh read starts here: a builder changes in place, so none is shared. */
const ownTasks = (columns: string, head = false) =>
  (supabase.from("tasks").select(columns, { count: "exact", head }) as unknown as Query).is("source_action_item_id", null);

const dayStart = (now: Date, days = 0) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days).toISOString();
const at = (iso: string) => treeValue(iso);

/** A date-only due date is overdue once its day has passed, a timed one from its instant on. */
const overdueTree = (now: Date) =>
  `and(due_is_date_only.is.true,due_at.lt.${at(dayStart(now))}),and(due_is_date_only.not.is.true,due_at.lt.${at(now.toISOString())})`;
/** Due today and not yet overdue. */
const todayTree = (now: Date) =>
  [
    `and(due_is_date_only.is.true,due_at.gte.${at(dayStart(now))},due_at.lt.${at(dayStart(now, 1))})`,
    `and(due_is_date_only.not.is.true,due_at.gte.${at(now.toISOString())},due_at.lt.${at(dayStart(now, 1))})`,
  ].join(",");
const open = (query: Query) => query.eq("state", "open");

/** The filter as the backend applies it: what the page's task rules pass. */
function withFilter(query: Query, filter: TaskFilter, now: Date): Query {
  switch (filter) {
    case "open":
      return query.neq("state", "dismissed");
    case "today":
      return open(query).gte("due_at", dayStart(now)).lt("due_at", dayStart(now, 1));
    case "overdue":
      return open(query).or(overdueTree(now));
    case "dismissed":
      return query.eq("state", "dismissed");
  }
}

/** The counters as the backend counts them: open work only, so a finished task counts nowhere. */
function withCounter(query: Query, filter: TaskFilter, now: Date): Query {
  return filter === "open" ? open(query) : withFilter(query, filter, now);
}

/** A group's tasks as the backend tells them apart: what `taskDueGroup` puts in it, by the local day of `now`; null for a group no task is in. */
function withGroup(query: Query, group: TasksPageGroup, now: Date): Query | null {
  const from = (days: number) => open(query).gte("due_at", dayStart(now, days));
  switch (group) {
    case "Dismissed":
      return query.eq("state", "dismissed");
    case "Done":
      return query.eq("state", "done");
    case "Awaiting your call":
      return null;
    case "No due date":
      return open(query).is("due_at", null);
    case "Overdue":
      return open(query).or(overdueTree(now));
    case "Today":
      return open(query).or(todayTree(now));
    case "Tomorrow":
      return from(1).lt("due_at", dayStart(now, 2));
    case "This week":
      return from(2).lt("due_at", dayStart(now, 7));
    case "Later this month":
      return from(7).lt("due_at", dayStart(now, 30));
    case "Further out":
      return from(30);
  }
}

async function countOf(query: Query): Promise<number> {
  const { count, error } = await query;
  if (error || count === null) throw new Error(error?.message ?? "no count");
  return count;
}

const taskTree = async (search: string) => {
  const match = await searchMatch(search);
  return match ? searchTree(match, "source_meeting_id") : null;
};

/** One read of the page's own tasks: those from `offset`, newest first, that the filter and search match, with their meetings' titles. */
export async function loadOwnTasks(filter: TaskFilter, search: string, offset: number, now = new Date()): Promise<RowsPage<Task>> {
  try {
    const tree = await taskTree(search);
    const filtered = withFilter(ownTasks("*"), filter, now);
    const { data, error, count } = await (tree ? filtered.or(tree) : filtered)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false })
      .range(...pageRange(offset, TASKS_PAGE_LIMIT));
    if (error) return { rows: [], total: 0, error: error.message };
    const rows = (data ?? []) as TaskRow[];
    return { rows: await withMeetingTitles(rows), total: count ?? offset + rows.length, error: null };
  } catch (failure) {
    return { rows: [], total: 0, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

async function withMeetingTitles(rows: TaskRow[]): Promise<Task[]> {
  const ids = [...new Set(rows.flatMap((t) => (t.source_meeting_id ? [t.source_meeting_id] : [])))];
  // A refused chunk only costs its labels ("From a meeting").
  const meetings = await readByIds(ids, (chunk) => supabase.from("meetings").select("id, title").in("id", chunk));
  const titles = new Map((meetings as { id: string; title: string | null }[]).map((m) => [m.id, m.title]));
  return rows.map((row) => toTask(row, titles));
}

/** The counters over the own tasks; null when a read failed. */
export async function countOwnTasks(now = new Date()): Promise<Record<TaskFilter, number> | null> {
  try {
    const filters: TaskFilter[] = ["open", "today", "overdue", "dismissed"];
    const counts = await Promise.all(filters.map(async (filter) => [filter, await countOf(withCounter(ownTasks("id", true), filter, now))] as const));
    return Object.fromEntries(counts) as Record<TaskFilter, number>;
  } catch {
    return null;
  }
}

/** Each group's count over the own tasks the filter and search match; null when a read failed. */
export async function countOwnTaskGroups(
  groups: readonly TasksPageGroup[],
  filter: TaskFilter,
  search: string,
  now = new Date(),
): Promise<Map<TasksPageGroup, number> | null> {
  try {
    const tree = await taskTree(search);
    const counts = await Promise.all(
      groups.map(async (group) => {
        const query = withGroup(withFilter(ownTasks("id", true), filter, now), group, now);
        return [group, query ? await countOf(tree ? query.or(tree) : query) : 0] as const;
      }),
    );
    return new Map(counts);
  } catch {
    return null;
  }
}

/** The page's counters: the backend's counts of both kinds, action items and own tasks; null when a read failed. */
export async function countTasksPage(now = new Date()): Promise<Record<TaskFilter, number> | null> {
  const [items, own] = await Promise.all([countActionItems(now).catch(() => null), countOwnTasks(now)]);
  if (!items || !own) return null;
  return { open: items.open + own.open, today: items.today + own.today, overdue: items.overdue + own.overdue, dismissed: items.dismissed + own.dismissed };
}

/** Each group heading's count: the backend's, over both kinds, of what the filter and search match; null when a read failed. */
export async function countTasksPageGroups(filter: TaskFilter, search: string, now = new Date()): Promise<Record<TasksPageGroup, number> | null> {
  const [items, own] = await Promise.all([countActionItemGroups(filter, search, now), countOwnTaskGroups(TASKS_PAGE_GROUPS, filter, search, now)]);
  if (!items || !own) return null;
  return Object.fromEntries(TASKS_PAGE_GROUPS.map((g) => [g, (g === "Done" ? 0 : items[g]) + (own.get(g) ?? 0)])) as Record<TasksPageGroup, number>;
}

/** The tasks that these action items were accepted into, by item id: the user's own, whatever their state. */
export async function tasksOfItems(itemIds: readonly string[]): Promise<Map<string, Task> | null> {
  let failed = false;
  const rows = await readByIds<TaskRow>(itemIds, async (chunk) => {
    const answer = await supabase.from("tasks").select("*").in("source_action_item_id", chunk);
    if (answer.error) failed = true;
    return answer as { data: TaskRow[] | null; error: unknown };
  });
  if (failed) return null;
  return new Map(rows.map((row) => [row.source_action_item_id!, toTask(row)]));
}

/** Writes a change of one own task by id; answers the refusal's message, or null. */
export async function writeTask(id: string, columns: Record<string, unknown>): Promise<string | null> {
  try {
    const { error } = await supabase.from("tasks").update(columns).eq("id", id);
    return error ? error.message || "Update failed" : null;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}

export async function deleteTaskRow(id: string): Promise<string | null> {
  try {
    const { error } = await supabase.from("tasks").delete().eq("id", id);
    return error ? error.message || "Delete failed" : null;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}
