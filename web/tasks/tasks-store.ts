// The signed-in user's tasks.
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";
import { readByIds } from "../core/backend/id-chunks";
import { nowIso, rowsStore, userIdOrThrow, writeOrReload } from "./row-store";

export type TaskPriority = "high" | "medium" | "low";
export type TaskStatus = "open" | "done" | "dismissed";

export interface TaskRow {
  id: string;
  owner_id: string;
  title: string;
  notes: string | null;
  due_at: string | null;
  due_is_date_only: boolean | null;
  priority: TaskPriority;
  state: TaskStatus;
  source_meeting_id: string | null;
  source_action_item_id: string | null;
  linked_calendar_event_id: string | null;
  created_at: string;
}

export interface Task {
  id: string;
  title: string;
  notes: string | null;
  source: "meeting" | "manual";
  sourceLabel: string;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
  dueAt?: Date;
  dueIsDateOnly: boolean;
  priority: TaskPriority;
  status: TaskStatus;
  calendarEventId?: string;
  syncedToCalendar: boolean;
}

export function toTask(row: TaskRow, meetingTitles?: Map<string, string | null>): Task {
  const meetingId = row.source_meeting_id ?? undefined;
  const title = meetingId ? meetingTitles?.get(meetingId) : undefined;
  return {
    id: row.id,
    title: row.title,
    notes: row.notes ?? null,
    source: meetingId ? "meeting" : "manual",
    sourceLabel: meetingId ? (title ?? "From a meeting") : "You added this",
    ...(meetingId ? { sourceMeetingId: meetingId } : {}),
    ...(row.source_action_item_id ? { sourceActionItemId: row.source_action_item_id } : {}),
    ...(row.due_at ? { dueAt: new Date(row.due_at) } : {}),
    dueIsDateOnly: row.due_is_date_only === true,
    priority: row.priority,
    status: row.state,
    ...(row.linked_calendar_event_id ? { calendarEventId: row.linked_calendar_event_id } : {}),
    syncedToCalendar: Boolean(row.linked_calendar_event_id),
  };
}

export interface NewTask {
  title: string;
  notes?: string | null;
  dueAt?: Date | null;
  dueIsDateOnly?: boolean;
  priority?: TaskPriority;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
  sourceLabel?: string;
}

/** Which `tasks` column each field of a task patch writes. */
const TASK_COLUMNS: { field: keyof TaskPatch; column: string; value(patch: TaskPatch): unknown }[] = [
  { field: "title", column: "title", value: (p) => p.title },
  { field: "notes", column: "notes", value: (p) => p.notes ?? null },
  { field: "priority", column: "priority", value: (p) => p.priority },
  { field: "status", column: "state", value: (p) => p.status },
  { field: "dueAt", column: "due_at", value: (p) => (p.dueAt ? p.dueAt.toISOString() : null) },
  { field: "dueIsDateOnly", column: "due_is_date_only", value: (p) => p.dueIsDateOnly },
];

/** Any fields of a task; a present but empty `dueAt` clears the due date. */
export type TaskPatch = Partial<Omit<Task, "dueAt">> & { dueAt?: Date | null };

/** The row change of a task patch: only the fields that have a column; a status writes `state` alone. */
export function taskPatchColumns(patch: TaskPatch): Record<string, unknown> {
  const columns: Record<string, unknown> = {};
  for (const { field, column, value } of TASK_COLUMNS) if (field in patch) columns[column] = value(patch);
  return columns;
}

function mergeTask(task: Task, patch: TaskPatch): Task {
  const { dueAt, ...rest } = { ...task, ...patch };
  return dueAt ? { ...rest, dueAt } : rest;
}

export const useTasksStore = rowsStore(
  {
    name: "tasks",
    key: "tasks",
    table: "tasks",
    owner: "owner_id",
    async read(userId) {
      const { data, error } = await supabase
        .from("tasks")
        .select("*")
        .eq("owner_id", userId)
        .neq("state", "dismissed")
        .order("created_at", { ascending: false })
        .limit(500);
      if (error) return { data: null, error };
      const rows = (data ?? []) as TaskRow[];
      const ids = [...new Set(rows.map((t) => t.source_meeting_id).filter((id): id is string => typeof id === "string" && id !== ""))];
      // A refused chunk only costs its labels ("From a meeting").
      const meetings = await readByIds(ids, (chunk) => supabase.from("meetings").select("id, title").in("id", chunk));
      const titles = new Map((meetings as { id: string; title: string | null }[]).map((m) => [m.id, m.title]));
      return { data: rows.map((row) => toTask(row, titles)), error: null };
    },
    // A row dismissed elsewhere stays, with that status, until the next load leaves it out.
    convert: (row: TaskRow) => toTask(row),
    // A change keeps the label the list already had: the realtime row carries no meeting title.
    merge: (held: Task, entry: Task) => ({ ...held, ...entry, sourceLabel: held.sourceLabel }),
  },
  ({ update, items, load }) => {
    const change = (id: string, patch: TaskPatch) => update((list) => list.map((t) => (t.id === id ? mergeTask(t, patch) : t)));
    const write = (title: string, columns: Record<string, unknown>, id: string) =>
      writeOrReload(title, supabase.from("tasks").update(columns).eq("id", id), load);
    const setStatus = async (id: string, status: TaskStatus): Promise<void> => {
      change(id, { status });
      await write("Couldn't update task", { state: status, completed_at: status === "done" ? nowIso() : null }, id);
    };
    return {
      async addTask(input: NewTask): Promise<Task> {
        const ownerId = await userIdOrThrow("Couldn't add task");
        const { data, error } = await supabase
          .from("tasks")
          .insert({
            owner_id: ownerId,
            title: input.title,
            notes: input.notes ?? null,
            due_at: input.dueAt ? input.dueAt.toISOString() : null,
            due_is_date_only: input.dueIsDateOnly ?? false,
            priority: input.priority ?? "medium",
            state: "open",
            source_meeting_id: input.sourceMeetingId ?? null,
            source_action_item_id: input.sourceActionItemId ?? null,
          })
          .select("*")
          .single<TaskRow>();
        if (error || !data) {
          const message = error?.message || "Insert failed";
          toast.error("Couldn't add task", message);
          throw new Error(message);
        }
        const made = toTask(data);
        const task = input.sourceLabel !== undefined ? { ...made, sourceLabel: input.sourceLabel } : made;
        // Its own realtime insert may have come first: that entry takes the given label, once.
        update((list) =>
          list.some((t) => t.id === task.id) ? list.map((t) => (t.id === task.id ? { ...t, sourceLabel: task.sourceLabel } : t)) : [task, ...list],
        );
        return task;
      },
      setStatus,
      /** Done and open flip; a dismissed task becomes done. */
      async toggleTask(id: string): Promise<void> {
        const task = items().find((t) => t.id === id);
        if (task) await setStatus(id, task.status === "done" ? "open" : "done");
      },
      /** Clears the due date without one; `due_is_date_only` stays as it was. */
      async setDueAt(id: string, dueAt: Date | null | undefined): Promise<void> {
        change(id, { dueAt: dueAt ?? null });
        await write("Couldn't update due date", { due_at: dueAt ? dueAt.toISOString() : null }, id);
      },
      async setPriority(id: string, priority: TaskPriority): Promise<void> {
        change(id, { priority });
        await write("Couldn't update priority", { priority }, id);
      },
      /** Merges the patch locally; sends only the fields that have a column, and nothing when none has. */
      async updateTask(id: string, patch: TaskPatch): Promise<void> {
        change(id, patch);
        const columns = taskPatchColumns(patch);
        if (Object.keys(columns).length > 0) await write("Couldn't update task", columns, id);
      },
      async deleteTask(id: string): Promise<void> {
        update((list) => list.filter((t) => t.id !== id));
        await writeOrReload("Couldn't delete task", supabase.from("tasks").delete().eq("id", id), load);
      },
    };
  },
);
