// The knowledge brain: entities, facts, relationships, mentions, insights,
// extraction cursors and dismissed duplicate pairs, all per user.
import type { Row } from "../http";
import type { ProcedureContext, TableSpec, WriteAction } from "../types";
import { caller, emptyList, now, nothing, uuid, zero } from "./columns";

export const assumptions = [
  "Every brain table (`brain_entities`, `brain_facts`, `brain_relationships`, `brain_entity_mentions`, `brain_insights`, `brain_source_cursors`, `brain_duplicate_suppressions`) holds each row for one user through a `user_id` that the backend sets and that no client reads, sends or filters on; a caller reads only their own rows.",
  'The brain is written by the backend\'s extraction, synthesis and procedures; the only client write is the `status` of the caller\'s own `brain_insights` row ("new", "acted" or "dismissed").',
  "`brain_insights.account_id` is a foreign key to `accounts`, so an insight read can embed its account (null when the account is not readable).",
  "`brain_duplicate_suppressions` stores a pair with the lesser id (by code unit) in `entity_low`.",
  'Facts and relationships are read as active only with `status` "active"; a removed fact keeps its row with another status.',
];

const INSIGHT_STATUSES = new Set(["new", "acted", "dismissed"]);

const ownRow = (ctx: ProcedureContext, row: Row) => ctx.user !== null && row.user_id === ctx.user.id;

/** The caller's own insight, changed in nothing but a valid `status`. */
function insightWrite(ctx: ProcedureContext, row: Row, action: WriteAction): boolean {
  if (action !== "update" || !ownRow(ctx, row) || !INSIGHT_STATUSES.has(row.status as string)) return false;
  const stored = ctx.rows("brain_insights").find((r) => r.id === row.id);
  return stored !== undefined && Object.keys(stored).every((column) => column === "status" || stored[column] === row[column]);
}

const perUser: Pick<TableSpec, "owner" | "hidden"> = { owner: "user_id", hidden: ["user_id"] };

export const tables: Record<string, TableSpec> = {
  brain_entities: {
    columns: { id: uuid, user_id: caller, canonical_name: () => "", kind: () => "topic", aliases: emptyList, mention_count: zero, created_at: now },
    primaryKey: ["id"],
    ...perUser,
    readOnly: true,
  },
  brain_facts: {
    columns: {
      id: uuid,
      user_id: caller,
      subject_entity_id: nothing,
      predicate: () => "",
      claim: () => "",
      confidence: zero,
      status: () => "active",
      account_id: nothing,
      source_type: nothing,
      source_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    ...perUser,
    readOnly: true,
  },
  brain_relationships: {
    columns: {
      id: uuid,
      user_id: caller,
      from_entity_id: nothing,
      to_entity_id: nothing,
      kind: () => "",
      status: () => "active",
      account_id: nothing,
      created_at: now,
    },
    primaryKey: ["id"],
    ...perUser,
    readOnly: true,
  },
  brain_entity_mentions: {
    columns: { id: uuid, user_id: caller, entity_id: nothing, source_type: () => "meeting", source_id: nothing, created_at: now },
    primaryKey: ["id"],
    ...perUser,
    readOnly: true,
  },
  brain_insights: {
    columns: {
      id: uuid,
      user_id: caller,
      account_id: nothing,
      subject: () => "personal",
      kind: () => "digest",
      title: () => "",
      body: nothing,
      severity: () => "info",
      evidence: emptyList,
      period_start: nothing,
      period_end: nothing,
      status: () => "new",
      created_at: now,
    },
    primaryKey: ["id"],
    ...perUser,
    references: { account_id: "accounts" },
    write: insightWrite,
  },
  brain_source_cursors: {
    columns: { id: uuid, user_id: caller, source_type: () => "meeting", source_key: nothing, created_at: now },
    primaryKey: ["id"],
    ...perUser,
    readOnly: true,
  },
  brain_duplicate_suppressions: {
    columns: { user_id: caller, entity_low: nothing, entity_high: nothing, created_at: now },
    primaryKey: ["user_id", "entity_low", "entity_high"],
    ...perUser,
    readOnly: true,
  },
  // Addresses kept from being recorded again by a bulk delete; only the procedure writes it.
  brain_blocked_emails: {
    columns: { user_id: caller, email: nothing, created_at: now },
    primaryKey: ["user_id", "email"],
    ...perUser,
    readOnly: true,
  },
};
