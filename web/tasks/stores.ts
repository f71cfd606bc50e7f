// The signed-in user's tasks, calendar events and notifications, each loaded
// once and then kept current from its realtime channel.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { supabase } from "../core/backend/client";
import { useAuthStore } from "../core/auth/store";
import { joinUserStores } from "../core/auth/user-stores";
import { followRows, replaceById } from "./realtime";

export interface Task {
  id: string;
  title: string;
  state: string;
  source_meeting_id: string | null;
  sourceLabel: string | null;
  created_at: string;
}

export interface CalendarEvent {
  id: string;
  title: string;
  notes: string | null;
  starts_at: string;
  ends_at: string;
  metadata: Record<string, unknown> | null;
  deleted_at: string | null;
}

export interface Notification {
  id: string;
  title: string;
  body: string | null;
  dismissed_at: string | null;
  created_at: string;
}

interface RowsState<T> {
  items: T[];
  lastError: string | null;
  load(): Promise<void>;
  subscribe(): () => void;
  clear(): void;
}

const DAY_MS = 86_400_000;

interface RowsSpec<T extends { id: string }> {
  name: string;
  table: string;
  owner: string;
  read(userId: string): Promise<{ data: T[] | null; error: { message: string } | null }>;
  /** A changed row that no longer belongs in the list (deleted, dismissed). */
  gone?(row: T): boolean;
}

interface Change<T> {
  gone: boolean;
  row: T;
}

function apply<T extends { id: string }>(items: T[], { gone, row }: Change<T>): T[] {
  return gone ? items.filter((r) => r.id !== row.id) : replaceById(items, row);
}

function rowsStore<T extends { id: string }>(spec: RowsSpec<T>): UseBoundStore<StoreApi<RowsState<T>>> {
  let channel: RealtimeChannel | null = null;
  const pending = new Set<Change<T>[]>();
  const close = () => {
    if (channel) void supabase.removeChannel(channel);
    channel = null;
  };
  const store = create<RowsState<T>>()((set, get) => ({
    items: [],
    lastError: null,
    async load() {
      const userId = useAuthStore.getState().user?.id;
      if (!userId) {
        set({ items: [] });
        return;
      }
      // Changes pushed while the read is under way may be missing from its answer.
      const missed: Change<T>[] = [];
      pending.add(missed);
      try {
        const { data, error } = await spec.read(userId);
        // A late answer for a user who has since left is dropped.
        if (useAuthStore.getState().user?.id !== userId) return;
        if (error) set({ lastError: error.message });
        else set({ items: missed.reduce(apply, data ?? []), lastError: null });
      } finally {
        pending.delete(missed);
      }
    },
    subscribe() {
      const userId = useAuthStore.getState().user?.id;
      if (!userId) return () => undefined;
      close();
      const mine = followRows<T>(`${spec.name}:${userId}`, spec.table, `${spec.owner}=eq.${userId}`, (kind, row) => {
        const change: Change<T> = { gone: kind === "delete" || (spec.gone?.(row) ?? false), row };
        for (const missed of pending) missed.push(change);
        set({ items: apply(get().items, change) });
      });
      channel = mine;
      return () => {
        if (channel === mine) close();
      };
    },
    clear() {
      close();
      set({ items: [], lastError: null });
    },
  }));
  joinUserStores(spec.name, () => store.getState().clear());
  return store;
}

export const useTasksStore = rowsStore<Task>({
  name: "tasks",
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
    const rows = (data ?? []) as Omit<Task, "sourceLabel">[];
    const ids = [...new Set(rows.map((t) => t.source_meeting_id).filter((id): id is string => typeof id === "string"))];
    const titles = new Map<string, string>();
    if (ids.length) {
      const meetings = await supabase.from("meetings").select("id, title").in("id", ids);
      for (const m of (meetings.data ?? []) as { id: string; title: string }[]) titles.set(m.id, m.title);
    }
    return { data: rows.map((task) => ({ ...task, sourceLabel: task.source_meeting_id ? (titles.get(task.source_meeting_id) ?? null) : null })), error: null };
  },
  gone: (row) => row.state === "dismissed",
});

export const useCalendarStore = rowsStore<CalendarEvent>({
  name: "calendar_events",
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
    return { data: data as CalendarEvent[] | null, error };
  },
  gone: (row) => row.deleted_at !== null && row.deleted_at !== undefined,
});

export const useNotificationsStore = rowsStore<Notification>({
  name: "notifications",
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
  gone: (row) => row.dismissed_at !== null && row.dismissed_at !== undefined,
});

/** Asks the backend to sync the user's connected calendars. */
export async function syncCalendar(): Promise<unknown> {
  const { data, error } = await supabase.functions.invoke("calendar-sync", { body: {} });
  if (error) throw new Error(error.message || "calendar sync failed");
  if (data === null || data === undefined) throw new Error("calendar sync failed");
  return data;
}
