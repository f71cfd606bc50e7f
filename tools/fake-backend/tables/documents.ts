// Documents: uploads and their filled copies.
import { caller, emptyList, no, now, nothing, uuid, zero } from "./columns";
import { ownedMeeting } from "./meetings";
import type { Row } from "../http";
import type { ProcedureContext, TableSpec } from "../types";

export const assumptions = [
  "`documents`: uploaded documents; the uploader owns the row (`owner_id`): only they read, write and delete it.",
  'A document\'s file lives at "{owner id}/{document id}.{format}"; a client writes `storage_path` only as "pending" or exactly that path (any other value is refused, 42501), and the functions read the file at the path they derive, never at the row\'s word.',
  "A new `documents` row without a `workspace_id` gets the caller's personal workspace (the earliest they own), or null when they have none.",
  "`document_fills`: filled copies of a template for one meeting; only the user who asked for the fill reads, updates and deletes it. Only `fill-document` makes a row (a client's insert is refused, 42501) and only it sets `filled_storage_path` (a client's value is ignored), so the path a function follows is the one it wrote.",
  "`meeting_field_captures`: values of a meeting's document fields captured while it records, one row per (`meeting_id`, `var_key`) (a unique key, the upsert's conflict target). The saver owns the row (`owner_id`): only they read it; they write it only for a meeting they own, so nobody else can take a variable's key in someone's meeting. Row changes are published for the live page and the pop-out.",
];

/** The caller's personal workspace: the earliest one they own. */
function personalWorkspace(ctx: ProcedureContext): string | null {
  const owned = ctx.user ? ctx.rows("workspace_members").filter((m) => m.user_id === ctx.user?.id && m.role === "owner") : [];
  const created = (id: unknown) => String(ctx.rows("workspaces").find((w) => w.id === id)?.created_at ?? "");
  const first = owned.map((m) => m.workspace_id).sort((a, b) => created(a).localeCompare(created(b)))[0];
  return typeof first === "string" ? first : null;
}

/** Where a document's file is stored: the one path a client may name and the functions read. */
export function documentObjectPath(row: Row): string {
  return `${String(row.owner_id)}/${String(row.id)}.${String(row.format)}`;
}

export const tables: Record<string, TableSpec> = {
  documents: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: personalWorkspace,
      meeting_id: nothing,
      name: nothing,
      format: () => "pdf",
      storage_path: () => "pending",
      size_bytes: zero,
      state: () => "uploaded",
      usage: () => "fill",
      fields: emptyList,
      questions: emptyList,
      summary_text: nothing,
      business_context_summary: nothing,
      pdf_is_scanned: no,
      last_error: nothing,
      filled_at: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
    // The path is derived, never chosen: a row naming another user's file would have the functions read it.
    write: (ctx, row) => ctx.user !== null && row.owner_id === ctx.user.id && (row.storage_path === "pending" || row.storage_path === documentObjectPath(row)),
  },
  document_fills: {
    columns: {
      id: uuid,
      owner_id: caller,
      template_document_id: nothing,
      meeting_id: nothing,
      counterparty_name: nothing,
      counterparty_email: nothing,
      fields: emptyList,
      state: () => "filling",
      filled_storage_path: nothing,
      filled_at: nothing,
      last_error: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "owner_id",
    write: (ctx, row, action) => action !== "insert" && ctx.user !== null && row.owner_id === ctx.user.id,
    backendOwned: ["filled_storage_path"],
  },
  meeting_field_captures: {
    columns: {
      id: uuid,
      meeting_id: nothing,
      var_key: nothing,
      owner_id: caller,
      label: nothing,
      field_type: nothing,
      audience: nothing,
      value: nothing,
      source_quote: nothing,
      captured_via: () => "manual",
      created_at: now,
    },
    primaryKey: ["id"],
    unique: [["meeting_id", "var_key"]],
    owner: "owner_id",
    write: (ctx, row) => ctx.user !== null && row.owner_id === ctx.user.id && ownedMeeting(ctx, row.meeting_id),
  },
};
