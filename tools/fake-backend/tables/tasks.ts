// Tasks and notifications.
import { caller, no, now, nothing, uuid } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`tasks`: the owner's own rows; the backend assigns `id` and `created_at`.",
  '`notifications`: the user\'s own rows (`user_id`). The backend writes them; a client only sets `read_at` and `dismissed_at`, which the per-user rule does not enforce here. `type` defaults to "info", `urgent` to false; `action_href` is whatever route the backend chose.',
];

export const tables: Record<string, TableSpec> = {
  tasks: {
    columns: {
      id: uuid,
      owner_id: caller,
      title: () => "",
      notes: nothing,
      due_at: nothing,
      due_is_date_only: no,
      priority: () => "medium",
      state: () => "open",
      completed_at: nothing,
      source_meeting_id: nothing,
      source_action_item_id: nothing,
      linked_calendar_event_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  notifications: {
    columns: {
      id: uuid,
      user_id: caller,
      type: () => "info",
      title: () => "",
      description: nothing,
      urgent: no,
      action_label: nothing,
      action_href: nothing,
      read_at: nothing,
      dismissed_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "user_id",
  },
};
