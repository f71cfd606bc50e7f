// The user's own tasks on the tasks page, beside the action items: those that
// no action item stands for, grouped, filtered, searched and counted by the
// page's own rules.
import { daysFromToday, isSameDay, startOfDay } from "../core/lib/format";
import type { ActionItem } from "../shared/tasks/action-items";
import { actionItemDueGroup, DUE_GROUPS, TASK_FILTERS, type DueGroup, type TaskFilter } from "./action-items";
import type { Task } from "./tasks-store";

export type TasksPageGroup = DueGroup | "Done";

/** The page's groups in order: finished tasks just above the dismissed. */
export const TASKS_PAGE_GROUPS: readonly TasksPageGroup[] = [...DUE_GROUPS.filter((g) => g !== "Dismissed"), "Done", "Dismissed"];

export type TasksPageEntry = { kind: "item"; item: ActionItem } | { kind: "task"; task: Task };

/** A date-only due date is overdue once its day has passed, a timed one from its instant on. */
export function isTaskOverdue(task: Task, now = new Date()): boolean {
  if (task.status !== "open" || !task.dueAt) return false;
  return task.dueIsDateOnly ? startOfDay(task.dueAt) < startOfDay(now) : task.dueAt.getTime() < now.getTime();
}

export function isTaskDueToday(task: Task, now = new Date()): boolean {
  return task.status === "open" && task.dueAt !== undefined && isSameDay(task.dueAt, now);
}

export function taskDueGroup(task: Task, now = new Date()): TasksPageGroup {
  if (task.status === "dismissed") return "Dismissed";
  if (task.status === "done") return "Done";
  if (!task.dueAt) return "No due date";
  if (isTaskOverdue(task, now)) return "Overdue";
  if (isTaskDueToday(task, now)) return "Today";
  const days = daysFromToday(task.dueAt, now);
  if (days === 1) return "Tomorrow";
  if (days < 7) return "This week";
  if (days < 30) return "Later this month";
  return "Further out";
}

const TASK_PASSES: Record<TaskFilter, (task: Task, now: Date) => boolean> = {
  open: (t) => t.status !== "dismissed",
  today: isTaskDueToday,
  overdue: isTaskOverdue,
  dismissed: (t) => t.status === "dismissed",
};

/** The counters over tasks: open work only, so a finished task counts nowhere. */
export function taskCounts(tasks: readonly Task[], now = new Date()): Record<TaskFilter, number> {
  return {
    open: tasks.filter((t) => t.status === "open").length,
    today: tasks.filter((t) => isTaskDueToday(t, now)).length,
    overdue: tasks.filter((t) => isTaskOverdue(t, now)).length,
    dismissed: tasks.filter((t) => t.status === "dismissed").length,
  };
}

const entryDue = (e: TasksPageEntry): number =>
  e.kind === "item" ? (e.item.proposed_due_at ? new Date(e.item.proposed_due_at).getTime() : Infinity) : (e.task.dueAt?.getTime() ?? Infinity);

/** Action items and tasks together: the groups to show in order, without empty ones; earliest due first, ties in load order (items first). */
export function groupTasksPage(
  items: readonly ActionItem[],
  tasks: readonly Task[],
  filter: TaskFilter,
  search: string,
  now = new Date(),
): { group: TasksPageGroup; entries: TasksPageEntry[] }[] {
  const needle = search.trim().toLowerCase();
  const itemPasses = TASK_FILTERS.find((f) => f.key === filter)!.passes;
  const groups = new Map<TasksPageGroup, TasksPageEntry[]>();
  const add = (group: TasksPageGroup, entry: TasksPageEntry) => groups.set(group, [...(groups.get(group) ?? []), entry]);
  for (const item of items) {
    if (!itemPasses(item, now)) continue;
    if (needle && !`${item.title} ${item.meetings?.title ?? ""}`.toLowerCase().includes(needle)) continue;
    add(actionItemDueGroup(item, now), { kind: "item", item });
  }
  for (const task of tasks) {
    if (!TASK_PASSES[filter](task, now)) continue;
    if (needle && !`${task.title} ${task.sourceLabel}`.toLowerCase().includes(needle)) continue;
    add(taskDueGroup(task, now), { kind: "task", task });
  }
  return TASKS_PAGE_GROUPS.filter((g) => groups.has(g)).map((group) => ({
    group,
    entries: groups.get(group)!.sort((a, b) => (entryDue(a) === entryDue(b) ? 0 : entryDue(a) < entryDue(b) ? -1 : 1)),
  }));
}
