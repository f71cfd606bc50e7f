// Documents: uploads and their filled copies.
import { caller, emptyList, no, now, nothing, uuid, zero } from "./columns";
import type { TableSpec } from "../types";

export const assumptions = [
  "`documents`: uploaded documents; the uploader owns the row.",
  "`document_fills`: filled copies of a template for one meeting; its rule is the same as for documents: the user who asked for the fill.",
];

export const tables: Record<string, TableSpec> = {
  documents: {
    columns: {
      id: uuid,
      owner_id: caller,
      workspace_id: nothing,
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
  },
};
