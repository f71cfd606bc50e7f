// The front end's whole access to the knowledge brain: table reads, the
// procedures that change entities, and the brain's long-running functions.
// Nothing is cached; every screen loads what it shows. No read sends an owner
// filter: the backend's row rules give each user their own brain.
//
// A refusal of the backend is raised as the backend's own error object (not
// an Error), so screens can tell it from a program fault.
import { supabase } from "../core/backend/client";
import { readAllRows } from "../core/backend/read-all";
import { readByIds } from "../core/backend/id-chunks";
import { callLongFunction } from "../core/backend/plain-http";
import { groupEntities } from "./grouping";
import {
  EMPTY_ACCOUNT_BRAIN,
  type AccountBrainData,
  type AccountFact,
  type BrainEntity,
  type BrainInsight,
  type BrainRelationship,
  type BrainSnapshot,
  type EmailExtractResult,
  type EntityFact,
  type EntityName,
  type EntitySource,
  type MeetingEntity,
  type SynthesisResult,
} from "./records";

type Row = Record<string, unknown>;

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const numberOr0 = (value: unknown): number => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

function entityOf(row: Row): BrainEntity {
  return {
    id: text(row.id),
    name: text(row.canonical_name),
    kind: text(row.kind),
    aliases: Array.isArray(row.aliases) ? row.aliases.filter((a): a is string => typeof a === "string") : [],
    mentionCount: numberOr0(row.mention_count),
    facts: [],
    sources: [],
  };
}

function factOf(row: Row): EntityFact {
  return { id: text(row.id), predicate: text(row.predicate), claim: text(row.claim), confidence: numberOr0(row.confidence) };
}

/** The first present of the three times, in ms; 0 when none is. */
function whenMs(meeting: Row): number {
  for (const column of ["recording_started_at", "starts_at", "created_at"]) {
    const value = meeting[column];
    if (typeof value !== "string" || value === "") continue;
    const ms = Date.parse(value);
    if (Number.isFinite(ms)) return ms;
  }
  return 0;
}

/** Rows named by the relationship's two ends; dropped when either has no name. */
function relationshipsOf(rows: Row[], names: ReadonlyMap<string, string>): BrainRelationship[] {
  return rows.flatMap((row) => {
    const fromId = text(row.from_entity_id);
    const toId = text(row.to_entity_id);
    const from = names.get(fromId);
    const to = names.get(toId);
    return from && to ? [{ from, to, kind: text(row.kind), from_id: fromId, to_id: toId }] : [];
  });
}

const rowsOr = (answer: { data: unknown; error: unknown }): Row[] => (!answer.error && Array.isArray(answer.data) ? (answer.data as Row[]) : []);

// ---- reads ----

const ENTITY_COLUMNS = "id, canonical_name, kind, aliases, mention_count";

/** Each entity's meetings, newest first, from its meeting mentions. */
async function attachSources(entities: BrainEntity[]): Promise<void> {
  const byId = new Map(entities.map((e) => [e.id, e]));
  // A chunk's mentions, facts below too, can be more than one read answers: each chunk is read a range at a time.
  const mentions = await readByIds<Row>([...byId.keys()], (chunk) =>
    readAllRows<Row>(() =>
      supabase
        .from("brain_entity_mentions")
        .select("entity_id, source_id")
        .eq("source_type", "meeting")
        .in("entity_id", chunk)
        .neq("source_id", "")
        .order("id", { ascending: true }),
    ),
  );
  const meetingIds = [...new Set(mentions.map((m) => text(m.source_id)).filter((id) => id !== ""))];
  const meetings = new Map<string, Omit<EntitySource, "meetingId">>();
  if (meetingIds.length > 0) {
    const rows = await readByIds<Row>(meetingIds, (chunk) =>
      supabase.from("meetings").select("id, title, recording_started_at, starts_at, created_at").in("id", chunk),
    );
    for (const row of rows) meetings.set(text(row.id), { title: text(row.title) || "Untitled meeting", whenMs: whenMs(row) });
  }
  for (const mention of mentions) {
    const entity = byId.get(text(mention.entity_id));
    const meetingId = text(mention.source_id);
    const meeting = meetings.get(meetingId);
    if (!entity || !meeting || entity.sources.some((s) => s.meetingId === meetingId)) continue;
    entity.sources.push({ meetingId, ...meeting });
  }
  for (const entity of entities) entity.sources.sort((a, b) => b.whenMs - a.whenMs);
}

export async function loadBrain(): Promise<BrainSnapshot> {
  const entityAnswer = await supabase.from("brain_entities").select(ENTITY_COLUMNS).order("mention_count", { ascending: false, nullsFirst: false }).limit(500);
  if (entityAnswer.error) throw entityAnswer.error;
  const entityRows = (entityAnswer.data ?? []) as Row[];
  if (entityRows.length === 0) return { entities: [], relationships: [], entityCount: 0, factCount: 0 };

  const factRows = rowsOr(
    await supabase
      .from("brain_facts")
      .select("id, subject_entity_id, predicate, claim, confidence")
      .eq("status", "active")
      .order("confidence", { ascending: false })
      .limit(1000),
  );
  const relationshipRows = rowsOr(await supabase.from("brain_relationships").select("from_entity_id, to_entity_id, kind").eq("status", "active").limit(200));
  const entities = entityRows.map(entityOf);
  const byId = new Map(entities.map((e) => [e.id, e]));
  await attachSources(entities);
  for (const row of factRows) byId.get(text(row.subject_entity_id))?.facts.push(factOf(row));
  const names = new Map(entities.map((e) => [e.id, e.name]));
  return {
    entities: [...entities].sort((a, b) => b.facts.length - a.facts.length || b.mentionCount - a.mentionCount),
    relationships: relationshipsOf(relationshipRows, names),
    entityCount: entityRows.length,
    factCount: factRows.length,
  };
}

/** How many entities one read of a list brings. */
export const ENTITY_PAGE_SIZE = 500;

export interface EntityPage {
  /** Most mentioned first, each with its active facts (highest confidence first) and meetings. */
  entities: BrainEntity[];
  /** Every entity of the kind that the search keeps, however many were read. */
  matched: number;
  /** The kind's entries (same-named entities once), whatever the search. */
  entries: number;
}

/** One read of an entity list: the entities of one kind from `offset` that the search keeps. */
export async function loadEntityPage(kind: string, search: string, offset: number): Promise<EntityPage> {
  const answer = (await call("brain_entity_page", { p_kind: kind, p_query: search.trim(), p_offset: offset, p_limit: ENTITY_PAGE_SIZE })) as Row | null;
  const rows = Array.isArray(answer?.rows) ? (answer.rows as Row[]) : [];
  const entities = rows.map(entityOf);
  const byId = new Map(entities.map((e) => [e.id, e]));
  const facts = await readByIds<Row>([...byId.keys()], (chunk) =>
    readAllRows<Row>(() =>
      supabase
        .from("brain_facts")
        .select("id, subject_entity_id, predicate, claim, confidence")
        .eq("status", "active")
        .in("subject_entity_id", chunk)
        .order("confidence", { ascending: false })
        .order("id", { ascending: true }),
    ),
  );
  for (const row of facts) byId.get(text(row.subject_entity_id))?.facts.push(factOf(row));
  await attachSources(entities);
  return { entities, matched: numberOr0(answer?.matched), entries: numberOr0(answer?.entries) };
}

/** The entities a meeting mentions, variants of one name counted once; a failed read gives none. */
export async function loadMeetingEntities(meetingId: string): Promise<MeetingEntity[]> {
  const mentionAnswer = await readAllRows<Row>(() =>
    supabase.from("brain_entity_mentions").select("entity_id").eq("source_type", "meeting").eq("source_id", meetingId).order("id", { ascending: true }),
  );
  const ids = [
    ...new Set(
      rowsOr(mentionAnswer)
        .map((row) => text(row.entity_id))
        .filter((id) => id !== ""),
    ),
  ];
  if (ids.length === 0) return [];
  const rows = await readByIds<Row>(ids, (chunk) => supabase.from("brain_entities").select(ENTITY_COLUMNS).in("id", chunk));
  return groupEntities(rows.map(entityOf))
    .map(({ id, name, kind, mentionCount }) => ({ id, name, kind, mentionCount }))
    .sort((a, b) => a.kind.localeCompare(b.kind) || b.mentionCount - a.mentionCount || a.name.localeCompare(b.name));
}

export async function loadAccountBrain(accountId: string): Promise<AccountBrainData> {
  const factAnswer = await supabase
    .from("brain_facts")
    .select("id, predicate, claim, confidence, source_type, source_id, subject_entity_id")
    .eq("account_id", accountId)
    .eq("status", "active")
    .order("confidence", { ascending: false })
    .limit(150);
  if (factAnswer.error) throw factAnswer.error;
  const factRows = (factAnswer.data ?? []) as Row[];
  const relationshipRows = rowsOr(
    await supabase.from("brain_relationships").select("from_entity_id, to_entity_id, kind").eq("account_id", accountId).eq("status", "active").limit(60),
  );
  if (factRows.length === 0 && relationshipRows.length === 0) return EMPTY_ACCOUNT_BRAIN;

  const ids = [
    ...new Set(
      [...factRows.map((f) => text(f.subject_entity_id)), ...relationshipRows.flatMap((r) => [text(r.from_entity_id), text(r.to_entity_id)])].filter(
        (id) => id !== "",
      ),
    ),
  ];
  const found = ids.length ? await readByIds<Row>(ids, (chunk) => supabase.from("brain_entities").select("id, canonical_name, kind").in("id", chunk)) : [];
  const entities = new Map(found.map((row) => [text(row.id), { name: text(row.canonical_name), kind: text(row.kind) }]));
  const facts: AccountFact[] = factRows.map((row) => {
    const subjectId = text(row.subject_entity_id);
    const subject = entities.get(subjectId);
    return {
      ...factOf(row),
      source_type: textOrNull(row.source_type),
      source_id: textOrNull(row.source_id),
      entity: subject?.name || "(unknown)",
      entity_id: subject ? subjectId : "",
      entity_kind: subject?.kind || "unknown",
    };
  });
  const names = new Map([...entities].map(([id, e]) => [id, e.name]));
  return { facts, relationships: relationshipsOf(relationshipRows, names), entityCount: entities.size };
}

export async function loadInsights(): Promise<BrainInsight[]> {
  const { data, error } = await supabase
    .from("brain_insights")
    .select("id, account_id, subject, kind, title, body, severity, evidence, period_start, period_end, status, created_at, account:accounts(name)")
    .neq("status", "dismissed")
    .order("created_at", { ascending: false })
    .limit(200);
  if (error) throw error;
  return (data ?? []) as unknown as BrainInsight[];
}

export async function setInsightStatus(id: string, status: "acted" | "dismissed"): Promise<void> {
  const { error } = await supabase.from("brain_insights").update({ status }).eq("id", id);
  if (error) throw error;
}

export async function listEntityNames(): Promise<EntityName[]> {
  const { data, error } = await supabase.from("brain_entities").select("id, canonical_name, kind").limit(2000);
  if (error) throw error;
  return ((data ?? []) as Row[]).map((row) => ({ id: text(row.id), name: text(row.canonical_name), kind: text(row.kind) }));
}

/** The pairs the user declared not to be duplicates (stored lesser id first, as `pairKey` forms them); none after a failed read. */
export async function loadSuppressions(): Promise<Set<string>> {
  const answer = await readAllRows<Row>(() =>
    supabase
      .from("brain_duplicate_suppressions")
      .select("entity_low, entity_high")
      .order("entity_low", { ascending: true })
      .order("entity_high", { ascending: true }),
  );
  return new Set(rowsOr(answer).map((row) => `${text(row.entity_low)}|${text(row.entity_high)}`));
}

// ---- procedures ----

async function call(procedure: string, args: Row): Promise<unknown> {
  const { data, error } = await supabase.rpc(procedure, args);
  if (error) throw error;
  return data;
}

export async function mergeEntities(survivorId: string, duplicateId: string): Promise<void> {
  await call("merge_entities", { p_survivor: survivorId, p_duplicate: duplicateId });
}

export async function suppressDuplicate(a: string, b: string): Promise<void> {
  await call("suppress_duplicate", { p_a: a, p_b: b });
}

export async function updateEntity(entityId: string, changes: { name?: string; removeAliases?: string[] }): Promise<void> {
  await call("brain_update_entity", { p_entity: entityId, p_name: changes.name ?? null, p_remove_aliases: changes.removeAliases ?? null });
}

export async function removeFact(factId: string): Promise<void> {
  await call("brain_remove_fact", { p_fact: factId });
}

export async function deleteEntity(entityId: string): Promise<void> {
  await call("brain_delete_entity", { p_entity: entityId });
}

export async function deleteEntities(entityIds: string[], blockEmails: boolean): Promise<{ deleted: number; blocked: number }> {
  const result = await call("brain_delete_entities", { p_entity_ids: entityIds, p_block_emails: blockEmails });
  const counts = typeof result === "object" && result !== null ? (result as Row) : {};
  return { deleted: numberOr0(counts.deleted), blocked: numberOr0(counts.blocked) };
}

/** Answers the new entity's id as the procedure gives it. */
export async function splitEntity(entityId: string, newName: string, moves: { moveFactIds?: string[]; moveAliases?: string[] }): Promise<unknown> {
  return call("brain_split_entity", {
    p_entity: entityId,
    p_new_name: newName,
    p_move_fact_ids: moves.moveFactIds ?? null,
    p_move_aliases: moves.moveAliases ?? null,
  });
}

// ---- long-running functions ----

export function synthesizeBrain(scope: "personal"): Promise<SynthesisResult> {
  return callLongFunction<SynthesisResult>("brain-synthesize", { scope });
}

export function extractEmailOnce(): Promise<EmailExtractResult> {
  return callLongFunction<EmailExtractResult>("email-extract", {});
}

/** Fails with `status` set (402 when out of credit); the answer's body is not read. */
export async function extractMeetingBrain(meetingId: string): Promise<void> {
  await callLongFunction<void>("brain-extract", { meeting_id: meetingId });
}
