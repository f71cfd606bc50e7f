// The signed-in user's tasks, calendar events and notifications, each loaded
// once and then kept current from its realtime channel.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { followRows, replaceById } from "./realtime";
import { safeMeetingUrl } from "./meeting-link";
import { toast } from "../core/toast/store";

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

export interface Notification {
  id: string;
  title: string;
  body: string | null;
  dismissed_at: string | null;
  created_at: string;
}

type RowsState<T, K extends string> = { [P in K]: T[] } & {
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
  /** A changed row that no longer belongs in the list (deleted, dismissed). */
  gone?(row: R): boolean;
  /** Puts a changed entry in the list; replacing by id, new ones first, unless given. */
  place?(items: T[], entry: T): T[];
}

interface Change<T> {
  gone: boolean;
  row: T;
}

function rowsStore<R extends { id: string }, T extends { id: string }, K extends string, X extends object = object>(
  spec: RowsSpec<R, T, K>,
  extra: (set: (items: (list: T[]) => T[]) => void, get: () => T[]) => X = () => ({}) as X,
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
    return {
      ...list([]),
      lastError: null,
      async load() {
        const userId = useAuthStore.getState().user?.id;
        if (!userId) {
          set(list([]));
          return;
        }
        // Changes pushed while the read is under way may be missing from its answer.
        const missed: Change<T>[] = [];
        pending.add(missed);
        try {
          const { data, error } = await spec.read(userId);
          // A late answer for a user who has since left is dropped.
          if (useAuthStore.getState().user?.id !== userId) return;
          if (error) set({ lastError: error.message } as Partial<State>);
          else set({ ...list(missed.reduce(apply, data ?? [])), lastError: null } as Partial<State>);
        } finally {
          pending.delete(missed);
        }
      },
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
        set({ ...list([]), lastError: null } as Partial<State>);
      },
      ...extra((change) => set(list(change(items()))), items),
    } as State;
  });
  joinUserStores(spec.name, () => store.getState().clear());
  return store;
}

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
      const titles = new Map<string, string | null>();
      if (ids.length) {
        const meetings = await supabase.from("meetings").select("id, title").in("id", ids);
        for (const m of (meetings.data ?? []) as { id: string; title: string | null }[]) titles.set(m.id, m.title);
      }
      return { data: rows.map((row) => toTask(row, titles)), error: null };
    },
    convert: (row: TaskRow) => toTask(row),
    gone: (row: TaskRow) => row.state === "dismissed",
    // A change keeps the label the list already had: the realtime row carries no meeting title.
    place: (items: Task[], entry: Task) => {
      const index = items.findIndex((t) => t.id === entry.id);
      if (index < 0) return [entry, ...items];
      const copy = items.slice();
      copy[index] = { ...items[index]!, ...entry, sourceLabel: items[index]!.sourceLabel };
      return copy;
    },
  },
  (update) => ({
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
  }),
);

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
    place: (items: CalendarEvent[], entry: CalendarEvent) =>
      items.some((e) => e.id === entry.id) ? items.map((e) => (e.id === entry.id ? entry : e)) : [...items, entry].sort(byStartsAt),
  },
  (update, events) => ({
    async addEvent(input: NewCalendarEvent): Promise<CalendarEvent> {
      const ownerId = await userIdOrThrow("Couldn't add event");
      if (input.endsAt.getTime() <= input.startsAt.getTime()) {
        toast.error("Invalid event", "End time must be after start time");
        throw new Error("End time must be after start time");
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
    eventsOverlapping(start: Date, end: Date): CalendarEvent[] {
      return events().filter((e) => e.endsAt.getTime() > start.getTime() && e.startsAt.getTime() < end.getTime());
    },
  }),
);

export const useNotificationsStore = rowsStore({
  name: "notifications",
  key: "items",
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
    return { data: data as Notification[] | null, error };
  },
  convert: (row: Notification) => row,
  gone: (row: Notification) => row.dismissed_at !== null && row.dismissed_at !== undefined,
});

/** Asks the backend to sync the user's connected calendars. */
export async function syncCalendar(): Promise<unknown> {
  const { data, error } = await supabase.functions.invoke("calendar-sync", { body: {} });
  if (error) throw new Error(error.message || "calendar sync failed");
  if (data === null || data === undefined) throw new Error("calendar sync failed");
  return data;
}
