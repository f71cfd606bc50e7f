// The signed-in user's tasks, calendar events and notifications, each loaded
// once and then kept current from its realtime channel.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { followRows, replaceById } from "../core/backend/realtime";
import { safeMeetingUrl } from "../shared/meetings/meeting-link";
import { toast } from "../core/toast/store";
import { readByIds } from "../core/backend/id-chunks";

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

export interface CalendarEventRow {
  id: string;
  title: string | null;
  notes: string | null;
  starts_at: string;
  ends_at: string;
  source: string;
  sync_state: string;
  external_id: string | null;
  external_calendar_id: string | null;
  source_meeting_id: string | null;
  source_action_item_id: string | null;
  metadata: unknown;
  deleted_at: string | null;
}

export interface CalendarEvent {
  id: string;
  title: string | null;
  notes: string | null;
  startsAt: Date;
  endsAt: Date;
  source: string;
  syncState: string;
  externalId?: string;
  externalCalendarId?: string;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
  meetingUrl: string | null;
}

export function toCalendarEvent(row: CalendarEventRow): CalendarEvent {
  return {
    id: row.id,
    title: row.title,
    notes: row.notes ?? null,
    startsAt: new Date(row.starts_at),
    endsAt: new Date(row.ends_at),
    source: row.source,
    syncState: row.sync_state,
    ...(row.external_id ? { externalId: row.external_id } : {}),
    ...(row.external_calendar_id ? { externalCalendarId: row.external_calendar_id } : {}),
    ...(row.source_meeting_id ? { sourceMeetingId: row.source_meeting_id } : {}),
    ...(row.source_action_item_id ? { sourceActionItemId: row.source_action_item_id } : {}),
    meetingUrl: safeMeetingUrl(row.metadata),
  };
}

/** Earliest start first; Array.prototype.sort is stable, so equal starts keep their order. */
export const byStartsAt = (a: CalendarEvent, b: CalendarEvent) => a.startsAt.getTime() - b.startsAt.getTime();

export interface NewCalendarEvent {
  title: string;
  notes?: string | null;
  startsAt: Date;
  endsAt: Date;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
}

/** A `notifications` row as the front end reads it. */
export interface NotificationTableRow {
  id: string;
  user_id: string;
  type: string;
  title: string;
  description: string | null;
  urgent: boolean | null;
  action_label: string | null;
  action_href: string | null;
  read_at: string | null;
  dismissed_at: string | null;
  created_at: string;
}

export interface AppNotification {
  id: string;
  type: string;
  title: string;
  description?: string;
  createdAt: Date;
  read: boolean;
  urgent: boolean;
  actionLabel?: string;
  actionHref?: string;
}

export function toAppNotification(row: NotificationTableRow): AppNotification {
  return {
    id: row.id,
    type: row.type,
    title: row.title,
    ...(row.description !== null && row.description !== undefined ? { description: row.description } : {}),
    createdAt: new Date(row.created_at),
    read: row.read_at !== null && row.read_at !== undefined,
    urgent: row.urgent === true,
    ...(row.action_label !== null && row.action_label !== undefined ? { actionLabel: row.action_label } : {}),
    ...(row.action_href !== null && row.action_href !== undefined ? { actionHref: row.action_href } : {}),
  };
}

type RowsState<T, K extends string> = { [P in K]: T[] } & {
  isLoading: boolean;
  lastError: string | null;
  load(): Promise<void>;
  subscribe(): () => void;
  clear(): void;
};

const DAY_MS = 86_400_000;

interface RowsSpec<R extends { id: string }, T extends { id: string }, K extends string> {
  name: string;
  /** The state's key of the list. */
  key: K;
  table: string;
  owner: string;
  read(userId: string): Promise<{ data: T[] | null; error: { message: string } | null }>;
  /** A realtime row as the list holds it. */
  convert(row: R): T;
  /** A changed row that no longer belongs in the list (soft-deleted). */
  gone?(row: R): boolean;
  /** Puts a changed entry in the list; replacing by id, new ones first, unless given. */
  place?(items: T[], entry: T): T[];
}

interface Change<T> {
  gone: boolean;
  row: T;
}

interface ListAccess<T> {
  /** Changes the list in place of the store. */
  update(change: (list: T[]) => T[]): void;
  items(): T[];
  load(): Promise<void>;
}

function rowsStore<R extends { id: string }, T extends { id: string }, K extends string, X extends object = object>(
  spec: RowsSpec<R, T, K>,
  extra: (list: ListAccess<T>) => X = () => ({}) as X,
): UseBoundStore<StoreApi<RowsState<T, K> & X>> {
  let channel: RealtimeChannel | null = null;
  const pending = new Set<Change<T>[]>();
  const place = spec.place ?? replaceById;
  const apply = (items: T[], { gone, row }: Change<T>): T[] => (gone ? items.filter((r) => r.id !== row.id) : place(items, row));
  const close = () => {
    if (channel) void supabase.removeChannel(channel);
    channel = null;
  };
  type State = RowsState<T, K> & X;
  const list = (items: T[]) => ({ [spec.key]: items }) as unknown as Partial<State>;
  const store = create<State>()((set, get) => {
    const items = () => (get() as unknown as Record<K, T[]>)[spec.key];
    const load = async () => {
      const userId = useAuthStore.getState().user?.id;
      if (!userId) {
        set({ ...list([]), isLoading: false } as Partial<State>);
        return;
      }
      set({ isLoading: true, lastError: null } as unknown as Partial<State>);
      // Changes pushed while the read is under way may be missing from its answer.
      const missed: Change<T>[] = [];
      pending.add(missed);
      try {
        const { data, error } = await spec.read(userId);
        // A late answer for a user who has since left is dropped.
        if (useAuthStore.getState().user?.id !== userId) return;
        if (error) set({ isLoading: false, lastError: error.message } as Partial<State>);
        else set({ ...list(missed.reduce(apply, data ?? [])), isLoading: false, lastError: null } as Partial<State>);
      } catch (error) {
        // A read that throws (the network, not the backend) fails like a refused one.
        if (useAuthStore.getState().user?.id === userId) set({ isLoading: false, lastError: error instanceof Error ? error.message : String(error) } as Partial<State>);
      } finally {
        pending.delete(missed);
      }
    };
    return {
      ...list([]),
      isLoading: false,
      lastError: null,
      load,
      subscribe() {
        const userId = useAuthStore.getState().user?.id;
        if (!userId) return () => undefined;
        close();
        const mine = followRows<R>(`${spec.name}:${userId}`, spec.table, `${spec.owner}=eq.${userId}`, (kind, row) => {
          const gone = kind === "delete" || (spec.gone?.(row) ?? false);
          const change: Change<T> = { gone, row: gone ? ({ id: row.id } as T) : spec.convert(row) };
          for (const missed of pending) missed.push(change);
          set(list(apply(items(), change)));
        });
        channel = mine;
        return () => {
          if (channel === mine) close();
        };
      },
      clear() {
        close();
        set({ ...list([]), isLoading: false, lastError: null } as Partial<State>);
      },
      ...extra({ update: (change) => set(list(change(items()))), items, load }),
    } as State;
  });
  joinUserStores(spec.name, () => store.getState().clear());
  return store;
}

/**
 * Sends a write already applied to the list; a refusal shows its toast and
 * reloads, which puts the stored state back. Answers the refusal's message.
 */
async function writeOrReload(title: string, write: PromiseLike<{ error: { message: string } | null }>, load: () => Promise<void>): Promise<string | null> {
  let message: string | null;
  try {
    const { error } = await write;
    message = error ? (error.message ?? "") : null;
  } catch (error) {
    message = error instanceof Error ? error.message : String(error);
  }
  if (message === null) return null;
  toast.error(title, message);
  await load();
  return message;
}

const nowIso = () => new Date().toISOString();

const userIdOrThrow = async (title: string): Promise<string> => {
  let id: string | undefined;
  try {
    id = (await supabase.auth.getUser()).data.user?.id;
  } catch {
    id = undefined;
  }
  if (!id) {
    toast.error(title, "Not signed in");
    throw new Error("Not signed in");
  }
  return id;
};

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
    place: (items: Task[], entry: Task) => {
      const index = items.findIndex((t) => t.id === entry.id);
      if (index < 0) return [entry, ...items];
      const copy = items.slice();
      copy[index] = { ...items[index]!, ...entry, sourceLabel: items[index]!.sourceLabel };
      return copy;
    },
  },
  ({ update, items, load }) => {
    const change = (id: string, patch: TaskPatch) => update((list) => list.map((t) => (t.id === id ? mergeTask(t, patch) : t)));
    const write = (title: string, columns: Record<string, unknown>, id: string) => writeOrReload(title, supabase.from("tasks").update(columns).eq("id", id), load);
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
        update((list) => (list.some((t) => t.id === task.id) ? list.map((t) => (t.id === task.id ? { ...t, sourceLabel: task.sourceLabel } : t)) : [task, ...list]));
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

/** Any of an event's title, notes, start and end; a null `notes` clears them. */
export interface CalendarEventPatch {
  title?: string;
  notes?: string | null;
  startsAt?: Date;
  endsAt?: Date;
}

const INVALID_SPAN = "End time must be after start time";
const EVENT_GONE = "This event was deleted";

/** An edit of an event that no longer exists (deleted here or elsewhere): there is nothing left to edit. */
export class EventGoneError extends Error {
  constructor() {
    super(EVENT_GONE);
    this.name = "EventGoneError";
  }
}

export const useCalendarStore = rowsStore(
  {
    name: "calendar_events",
    key: "events",
    table: "calendar_events",
    owner: "owner_id",
    async read(userId) {
      const now = Date.now();
      const { data, error } = await supabase
        .from("calendar_events")
        .select("*")
        .eq("owner_id", userId)
        .is("deleted_at", null)
        .gte("starts_at", new Date(now - 30 * DAY_MS).toISOString())
        .lte("starts_at", new Date(now + 90 * DAY_MS).toISOString())
        .order("starts_at", { ascending: true })
        .limit(2000);
      return { data: data ? (data as CalendarEventRow[]).map(toCalendarEvent) : null, error };
    },
    convert: toCalendarEvent,
    gone: (row: CalendarEventRow) => row.deleted_at !== null && row.deleted_at !== undefined,
    // A moved event takes its place by start at once, so the list stays in start order (stable).
    place: (items: CalendarEvent[], entry: CalendarEvent) =>
      (items.some((e) => e.id === entry.id) ? items.map((e) => (e.id === entry.id ? entry : e)) : [...items, entry]).sort(byStartsAt),
  },
  ({ update, items, load }) => ({
    async addEvent(input: NewCalendarEvent): Promise<CalendarEvent> {
      const ownerId = await userIdOrThrow("Couldn't add event");
      if (input.endsAt.getTime() <= input.startsAt.getTime()) {
        toast.error("Invalid event", INVALID_SPAN);
        throw new Error(INVALID_SPAN);
      }
      const { data, error } = await supabase
        .from("calendar_events")
        .insert({
          owner_id: ownerId,
          title: input.title,
          notes: input.notes ?? null,
          starts_at: input.startsAt.toISOString(),
          ends_at: input.endsAt.toISOString(),
          source: "pendro",
          sync_state: "local_only",
          source_meeting_id: input.sourceMeetingId ?? null,
          source_action_item_id: input.sourceActionItemId ?? null,
          metadata: {},
        })
        .select("*")
        .single<CalendarEventRow>();
      if (error || !data) {
        const message = error?.message || "Insert failed";
        toast.error("Couldn't add event", message);
        throw new Error(message);
      }
      const event = toCalendarEvent(data);
      update((list) => (list.some((e) => e.id === event.id) ? list : [...list, event].sort(byStartsAt)));
      return event;
    },
    /**
     * Applies the patch to the list, then writes it. Throws on an end not
     * after the start (nothing written), on a refused write once the reload
     * after it has ended, and with `EventGoneError` when the event is no
     * longer there: not in the list (nothing written), or deleted in the
     * backend before the write reached it.
     */
    async updateEvent(id: string, patch: CalendarEventPatch): Promise<void> {
      const event = items().find((e) => e.id === id);
      if (!event) {
        toast.error("Couldn't update event", EVENT_GONE);
        throw new EventGoneError();
      }
      const merged: CalendarEvent = {
        ...event,
        ...(patch.title !== undefined ? { title: patch.title } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        startsAt: patch.startsAt ?? event.startsAt,
        endsAt: patch.endsAt ?? event.endsAt,
      };
      if (merged.endsAt.getTime() <= merged.startsAt.getTime()) {
        toast.error("Invalid event", INVALID_SPAN);
        throw new Error(INVALID_SPAN);
      }
      update((list) => list.map((e) => (e.id === id ? merged : e)).sort(byStartsAt));
      const columns: Record<string, unknown> = {
        ...(patch.title !== undefined ? { title: patch.title } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        ...(patch.startsAt ? { starts_at: patch.startsAt.toISOString() } : {}),
        ...(patch.endsAt ? { ends_at: patch.endsAt.toISOString() } : {}),
        // An edited own event exists only here again; synced ones keep the backend's state.
        ...(event.source === "pendro" ? { sync_state: "local_only" } : {}),
      };
      if (Object.keys(columns).length === 0) return;
      // Only a live row takes the edit; no row back means it was deleted meanwhile (the reload drops it).
      let gone = false;
      const write = supabase
        .from("calendar_events")
        .update(columns)
        .eq("id", id)
        .is("deleted_at", null)
        .select("id")
        .then(({ data, error }) => {
          gone = !error && (data ?? []).length === 0;
          return { error: gone ? { message: EVENT_GONE } : error };
        });
      const refused = await writeOrReload("Couldn't update event", write, load);
      if (gone) throw new EventGoneError();
      if (refused !== null) throw new Error(refused);
    },
    /** Soft: the row gets `deleted_at`. Never throws. */
    async deleteEvent(id: string): Promise<void> {
      update((list) => list.filter((e) => e.id !== id));
      await writeOrReload("Couldn't delete event", supabase.from("calendar_events").update({ deleted_at: nowIso() }).eq("id", id), load);
    },
    eventsOverlapping(start: Date, end: Date): CalendarEvent[] {
      return items().filter((e) => e.endsAt.getTime() > start.getTime() && e.startsAt.getTime() < end.getTime());
    },
  }),
);

export const useNotificationsStore = rowsStore(
  {
    name: "notifications",
    key: "notifications",
    table: "notifications",
    owner: "user_id",
    async read(userId) {
      const { data, error } = await supabase
        .from("notifications")
        .select("*")
        .eq("user_id", userId)
        .is("dismissed_at", null)
        .order("created_at", { ascending: false })
        .limit(100);
      return { data: data ? (data as NotificationTableRow[]).map(toAppNotification) : null, error };
    },
    convert: toAppNotification,
    gone: (row: NotificationTableRow) => row.dismissed_at !== null && row.dismissed_at !== undefined,
  },
  ({ update, items, load }) => ({
    /** Returns at once; an entry already read keeps its first reading. */
    markRead(id: string): void {
      if (!items().some((n) => n.id === id && !n.read)) return;
      update((list) => list.map((n) => (n.id === id ? { ...n, read: true } : n)));
      void writeOrReload("Couldn't update notification", supabase.from("notifications").update({ read_at: nowIso() }).eq("id", id), load);
    },
    /** One update for every entry that was unread. */
    markAllRead(): void {
      const unread = items().filter((n) => !n.read).map((n) => n.id);
      if (unread.length === 0) return;
      update((list) => list.map((n) => (n.read ? n : { ...n, read: true })));
      void writeOrReload("Couldn't mark all read", supabase.from("notifications").update({ read_at: nowIso() }).in("id", unread), load);
    },
    dismiss(id: string): void {
      if (!items().some((n) => n.id === id)) return;
      update((list) => list.filter((n) => n.id !== id));
      void writeOrReload("Couldn't dismiss notification", supabase.from("notifications").update({ dismissed_at: nowIso() }).eq("id", id), load);
    },
    unreadCount(): number {
      return items().filter((n) => !n.read).length;
    },
  }),
);

/** Asks the backend to sync the user's connected calendars. */
export async function syncCalendar(): Promise<unknown> {
  const { data, error } = await supabase.functions.invoke("calendar-sync", { body: {} });
  if (error) throw new Error(error.message || "calendar sync failed");
  if (data === null || data === undefined) throw new Error("calendar sync failed");
  return data;
}
