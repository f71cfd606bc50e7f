// Integrations: the CRM connections and the writes made from meetings.
import type { TableSpec } from "../types";
import { caller, emptyList, no, now, nothing, uuid } from "./columns";

export const assumptions = [
  "`integration_connections_public` is a read-only view of the caller's connected connectors (`connector_id`, `external_account_label`, `scopes`, `connected_at`); its rule is on a `user_id` it never exposes. Only the sign-in exchange adds rows.",
  "`email_ingest_prefs` is one row per user (`user_id`, `enabled`, `since_days` 90 by default, `last_manual_sync_at`, `updated_at`), the caller's own row only, upserted on `user_id`; `last_manual_sync_at` is written by `email-ingest`.",
  "`integration_writes_public` is a read-only view of the caller's own CRM writes (`id`, `connector_id`, `intent_kind`, `status`, `external_url`, `reversible`, `undo_expires_at`, `source_meeting_id`, `created_at`).",
];

export const tables: Record<string, TableSpec> = {
  integration_connections_public: {
    columns: { user_id: caller, connector_id: nothing, external_account_label: nothing, scopes: emptyList, connected_at: now },
    primaryKey: ["user_id", "connector_id"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id"],
  },
  email_ingest_prefs: {
    columns: { user_id: caller, enabled: no, since_days: () => 90, last_manual_sync_at: nothing, updated_at: now },
    primaryKey: ["user_id"],
    owner: "user_id",
  },
  integration_writes_public: {
    columns: {
      id: uuid,
      user_id: caller,
      connector_id: nothing,
      intent_kind: nothing,
      status: () => "applied",
      external_url: nothing,
      reversible: no,
      undo_expires_at: nothing,
      source_meeting_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id"],
  },
};
