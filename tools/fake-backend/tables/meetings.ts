// Meetings and transcripts: meetings, their transcript lines and action
// items, accounts, calendar events and the audit trail.
import type { ProcedureContext, TableSpec } from "../types";
import type { Row } from "../http";
import { caller, emptyList, emptyObject, now, nothing, uuid, zero } from "./columns";
import { workspaceRole } from "./workspaces";

export const assumptions = [
  "Lists read in pages: a count read counts only the rows the caller may read, after the read's filters; ranges apply after the rule and the order; several `or` parameters all apply; time stamps compare as instants whatever their offset; a read returns at most 1,000 rows (the hosted `max-rows`, which the fake keeps too): a longer range is cut, a count still counts every row, and a set-returning procedure's rows are cut the same way.",
  '`meetings` belong to `owner_id`; only the owner writes them. Its workspace\'s owner and admins read it always, its other members only when `visibility` is "workspace" (a missing visibility is "private"). Unsent columns take the defaults below; `visibility` defaults to "private".',
  "`transcripts` and `action_items` are read through their meeting: a row is visible exactly when its meeting is. Transcript rows are inserted by the meeting's owner and never changed or deleted by a client; (meeting_id, chunk_index) is unique. Action items are made by the backend's summarising; a client only updates them, and only the meeting's owner.",
  "`accounts` belong to `owner_id`, one row per owner and name: a caller reads, writes and deletes only rows carrying their own id there, and an insert or upsert naming another owner is refused (the hosted table's policy must do the same). `durable_facts` (an object of fact key and value) is filled by the backend alone; a client writes `name`, `notes` and `open_questions` (a list of {id, question, resolved_at}). `workspace_id` is the backend's to set (null when it sets none).",
  "`accounts.updated_at` is set to the time of every write by a trigger, as `created_at` is at the insert; a client's values for either are ignored.",
  "Aggregate functions in a select list without grouping columns (`seconds:duration_seconds.sum()`, `count()`) answer one row over what the rule and filters keep; the hosted service must have `db-aggregates-enabled` on, and refuses them (PGRST123) where it is off (`aggregatesEnabled` turns them off here).",
  "An inner embed of a table that references the read one (`meetings?select=id,transcripts!inner(id)`) keeps only the rows some readable row of it points to, in the rows and in the count.",
  "Deleting a meeting deletes its action items, and a task made from one of them keeps its place with `source_action_item_id` null (the column references `action_items` on delete set null).",
  "Deleting an account untags its owner's meetings: their `account_id` becomes null (the untagging the delete confirmation promises).",
  "`meetings.account_id` is a foreign key to `accounts`, so a meeting read can embed its account (null when the account is not readable).",
  "`calendar_events` belong to `owner_id`; the online-meeting link is",
];

export const canReadMeetingRow = (ctx: ProcedureContext, m: Row) => {
  if (!ctx.user) return false;
  if (m.owner_id === ctx.user.id) return true;
  const role = workspaceRole(ctx, m.workspace_id);
  return role === "owner" || role === "admin" || (role !== null && m.visibility === "workspace");
};

export const readableMeeting = (ctx: ProcedureContext, id: unknown) => ctx.rows("meetings").some((m) => m.id === id && canReadMeetingRow(ctx, m));
export const ownedMeeting = (ctx: ProcedureContext, id: unknown) =>
  ctx.user !== null && ctx.rows("meetings").some((m) => m.id === id && m.owner_id === ctx.user?.id);

export const tables: Record<string, TableSpec> = {
  meetings: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: nothing,
      title: () => "Untitled meeting",
      description: nothing,
      notes: nothing,
      kind: () => "meeting",
      source: () => "local",
      status: () => "scheduled",
      starts_at: now,
      created_at: now,
      recording_started_at: nothing,
      recording_ended_at: nothing,
      duration_seconds: nothing,
      participants: nothing,
      account_id: nothing,
      visibility: () => "private",
      metadata: nothing,
    },
    primaryKey: ["id"],
    owner: "owner_id",
    read: canReadMeetingRow,
    write: (ctx, row) => ctx.user !== null && row.owner_id === ctx.user.id,
    references: { account_id: "accounts" },
    afterWrite(ctx, row, action) {
      if (action !== "delete") return;
      const items = new Set(ctx.backend.deleteRows("action_items", (a) => a.meeting_id === row.id).map((a) => a.id));
      // A task outlives the item it was made from; it no longer stands for it.
      if (items.size) ctx.backend.updateRows("tasks", (t) => items.has(t.source_action_item_id), { source_action_item_id: null });
    },
  },
  transcripts: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      chunk_index: nothing,
      start_ms: zero,
      end_ms: zero,
      text: () => "",
      source: nothing,
      speaker_label: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    unique: [["meeting_id", "chunk_index"]],
    references: { meeting_id: "meetings" },
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
    write: (ctx, row, action) => action === "insert" && ownedMeeting(ctx, row.meeting_id),
  },
  action_items: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      title: () => "",
      action_type: () => "task",
      source_quote: nothing,
      proposed_owner: nothing,
      proposed_due_at: nothing,
      priority: () => "medium",
      state: () => "pending",
      accepted_at: nothing,
      dismissed_at: nothing,
      task_id: nothing,
      recipient_name: nothing,
      recipient_email: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    references: { meeting_id: "meetings" },
    read: (ctx, row) => readableMeeting(ctx, row.meeting_id),
    write: (ctx, row, action) => action === "update" && ownedMeeting(ctx, row.meeting_id),
  },
  accounts: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: nothing,
      name: () => "",
      notes: nothing,
      durable_facts: emptyObject,
      open_questions: emptyList,
      created_at: now,
      updated_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
    unique: [["owner_id", "name"]],
    backendOwned: ["workspace_id", "durable_facts", "created_at", "updated_at"],
    afterWrite(ctx, row, action) {
      if (action === "update") row.updated_at = now(ctx);
      if (action === "delete") ctx.backend.updateRows("meetings", (m) => m.owner_id === row.owner_id && m.account_id === row.id, { account_id: null });
    },
  },
  calendar_events: {
    columns: {
      id: uuid,
      owner_id: caller,
      title: () => "",
      notes: nothing,
      starts_at: now,
      ends_at: now,
      source: () => "pendro",
      sync_state: () => "local_only",
      external_id: nothing,
      external_calendar_id: nothing,
      source_meeting_id: nothing,
      source_action_item_id: nothing,
      metadata: emptyObject,
      deleted_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
  },
  audit_events: {
    columns: { id: uuid, actor_user_id: caller, action: nothing, target_type: nothing, target_id: nothing, metadata: emptyObject, created_at: now },
    primaryKey: ["id"],
    owner: "actor_user_id",
    readOnly: true,
  },
};
