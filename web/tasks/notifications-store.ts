// The signed-in user's notifications.
import { supabase } from "../core/backend/client";
import { nowIso, rowsStore, writeOrReload } from "./row-store";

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
      const unread = items()
        .filter((n) => !n.read)
        .map((n) => n.id);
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
