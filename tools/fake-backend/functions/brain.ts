// The knowledge brain's procedures and its long-running functions.
import { isRecord, json, type Row } from "../http";
import type { BackendApi, BackendFunction, FunctionContext, Procedure, ProcedureContext } from "../types";
import { readableMeeting } from "../tables/meetings";
import { failure, meetingIdOf } from "./common";

export const assumptions = [
  'Each brain procedure acts only on the caller\'s own rows and refuses an id that is not the caller\'s ("Entity not found", "Fact not found"), changing nothing.',
  "`merge_entities` {p_survivor, p_duplicate} moves the duplicate's facts, mentions and relationships to the survivor, adds the duplicate's name and aliases to the survivor's aliases and its mentions to the survivor's count, and deletes the duplicate.",
  "`suppress_duplicate` {p_a, p_b} records the pair once, lesser id (by code unit) as `entity_low`.",
  "`brain_update_entity` {p_entity, p_name, p_remove_aliases} renames when `p_name` is not null and drops the listed aliases when `p_remove_aliases` is not null.",
  '`brain_remove_fact` {p_fact} sets the fact\'s status to "removed"; `brain_delete_entity` {p_entity} deletes the entity with its facts, mentions and relationships.',
  "`brain_delete_entities` {p_entity_ids, p_block_emails} deletes them as `brain_delete_entity` does (refusing the whole call when one id is not the caller's) and answers {deleted, blocked}; with `p_block_emails` the entities' e-mail addresses (names and aliases holding \"@\") are kept in `brain_blocked_emails`, and `blocked` counts the addresses newly kept.",
  "`brain_split_entity` {p_entity, p_new_name, p_move_fact_ids, p_move_aliases} makes an entity of the same kind and owner under the new name, moves the listed facts of the entity and the listed aliases to it, and answers its id.",
  "`brain-extract` {meeting_id} takes a meeting the caller can read (their own or a workspace meeting they may see), extracts it into the caller's brain and records the meeting's cursor in `brain_source_cursors`; the fake extracts nothing and answers {ok}.",
  '`brain-synthesize` {scope} ("personal" or "account") answers {skipped, insights_created}, after writing the insights it created into the caller\'s `brain_insights`; `email-extract` {} answers {skipped, emails_processed}. The fake has nothing to synthesise or extract: both answer skipped, unless a test scripted the synthesis\'s next answers (`scriptSynthesis`).',
  "The brain functions refuse a call without a signed-in user's bearer token with 401.",
  "`brain_entity_page` {p_kind, p_query, p_offset, p_limit} reads the caller's own entities of one kind, most mentioned first (then by id), from `p_offset` (0 when missing), at most `p_limit` (500 when missing, never more than 1000); a non-empty `p_query` (trimmed) keeps those whose name or one of whose aliases contains it in any letter case. It answers {rows, matched, entries}: `rows` with the columns id, canonical_name, kind, aliases and mention_count; `matched` the number of the kind's entities the query keeps; `entries` the number of the kind's entities counted once per name as the lists group them (lower case, only a-z and 0-9 kept; a name that keeps nothing counts alone), whatever the query. Without a signed-in caller it answers no rows and zero counts.",
];

const ids = (value: unknown): string[] | null =>
  value === null || value === undefined ? null : Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/** The caller's entity of that id; anything else is refused. */
function ownEntity(ctx: ProcedureContext, id: unknown): Row {
  const entity = ctx.user ? ctx.rows("brain_entities").find((e) => e.id === id && e.user_id === ctx.user!.id) : undefined;
  if (!entity) throw new Error("Entity not found");
  return entity;
}

function dropEntity(ctx: ProcedureContext, entity: Row): void {
  const { backend } = ctx;
  const id = entity.id;
  backend.deleteRows("brain_facts", (f) => f.subject_entity_id === id && f.user_id === entity.user_id);
  backend.deleteRows("brain_entity_mentions", (m) => m.entity_id === id && m.user_id === entity.user_id);
  backend.deleteRows("brain_relationships", (r) => (r.from_entity_id === id || r.to_entity_id === id) && r.user_id === entity.user_id);
  backend.deleteRows("brain_entities", (e) => e === entity);
}

const PAGE_DEFAULT = 500;
const PAGE_MOST = 1000;
const entryKey = (entity: Row) =>
  String(entity.canonical_name ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9]/g, "") || `id:${String(entity.id)}`;
const whole = (value: unknown, otherwise: number) => (typeof value === "number" && Number.isFinite(value) ? Math.floor(value) : otherwise);

const aliasesOf = (entity: Row): string[] => (Array.isArray(entity.aliases) ? entity.aliases.filter((a): a is string => typeof a === "string") : []);

export const procedures: Record<string, Procedure> = {
  brain_entity_page(ctx, args) {
    const kind = typeof args.p_kind === "string" ? args.p_kind : "";
    const ofKind = ctx.user ? ctx.rows("brain_entities").filter((e) => e.user_id === ctx.user!.id && e.kind === kind) : [];
    const query = typeof args.p_query === "string" ? args.p_query.trim().toLowerCase() : "";
    const kept =
      query === "" ? ofKind : ofKind.filter((e) => [String(e.canonical_name ?? ""), ...aliasesOf(e)].some((name) => name.toLowerCase().includes(query)));
    const ordered = [...kept].sort((a, b) => Number(b.mention_count ?? 0) - Number(a.mention_count ?? 0) || (String(a.id) < String(b.id) ? -1 : 1));
    const offset = Math.max(0, whole(args.p_offset, 0));
    const limit = Math.min(PAGE_MOST, Math.max(1, whole(args.p_limit, PAGE_DEFAULT)));
    const rows = ordered
      .slice(offset, offset + limit)
      .map(({ id, canonical_name, kind: k, aliases, mention_count }) => ({ id, canonical_name, kind: k, aliases, mention_count }));
    return { rows, matched: kept.length, entries: new Set(ofKind.map(entryKey)).size };
  },
  merge_entities(ctx, args) {
    const survivor = ownEntity(ctx, args.p_survivor);
    const duplicate = ownEntity(ctx, args.p_duplicate);
    if (survivor === duplicate) throw new Error("An entity can't be merged into itself");
    const mine = (row: Row) => row.user_id === survivor.user_id;
    const { backend } = ctx;
    backend.updateRows("brain_facts", (f) => mine(f) && f.subject_entity_id === duplicate.id, { subject_entity_id: survivor.id });
    backend.updateRows("brain_entity_mentions", (m) => mine(m) && m.entity_id === duplicate.id, { entity_id: survivor.id });
    backend.updateRows("brain_relationships", (r) => mine(r) && r.from_entity_id === duplicate.id, { from_entity_id: survivor.id });
    backend.updateRows("brain_relationships", (r) => mine(r) && r.to_entity_id === duplicate.id, { to_entity_id: survivor.id });
    const aliases = [...new Set([...aliasesOf(survivor), String(duplicate.canonical_name ?? ""), ...aliasesOf(duplicate)])].filter(
      (a) => a !== "" && a !== survivor.canonical_name,
    );
    const mentions = Number(survivor.mention_count ?? 0) + Number(duplicate.mention_count ?? 0);
    backend.updateRows("brain_entities", (e) => e === survivor, { aliases, mention_count: mentions });
    backend.deleteRows("brain_entities", (e) => e === duplicate);
    return undefined;
  },
  suppress_duplicate(ctx, args) {
    const a = ownEntity(ctx, args.p_a).id as string;
    const b = ownEntity(ctx, args.p_b).id as string;
    const [low, high] = a < b ? [a, b] : [b, a];
    const userId = ctx.user!.id;
    if (!ctx.rows("brain_duplicate_suppressions").some((s) => s.user_id === userId && s.entity_low === low && s.entity_high === high))
      ctx.backend.insertRows("brain_duplicate_suppressions", [{ user_id: userId, entity_low: low, entity_high: high }]);
    return undefined;
  },
  brain_update_entity(ctx, args) {
    const entity = ownEntity(ctx, args.p_entity);
    const patch: Row = {};
    if (typeof args.p_name === "string") {
      if (args.p_name.trim() === "") throw new Error("A name is required");
      patch.canonical_name = args.p_name;
    }
    const removed = ids(args.p_remove_aliases);
    if (removed) patch.aliases = aliasesOf(entity).filter((a) => !removed.includes(a));
    ctx.backend.updateRows("brain_entities", (e) => e === entity, patch);
    return undefined;
  },
  brain_remove_fact(ctx, args) {
    const fact = ctx.user ? ctx.rows("brain_facts").find((f) => f.id === args.p_fact && f.user_id === ctx.user!.id) : undefined;
    if (!fact) throw new Error("Fact not found");
    ctx.backend.updateRows("brain_facts", (f) => f === fact, { status: "removed" });
    return undefined;
  },
  brain_delete_entity(ctx, args) {
    dropEntity(ctx, ownEntity(ctx, args.p_entity));
    return undefined;
  },
  brain_delete_entities(ctx, args) {
    const entities = [...new Set(ids(args.p_entity_ids) ?? [])].map((id) => ownEntity(ctx, id));
    const userId = ctx.user!.id;
    let blocked = 0;
    if (args.p_block_emails === true) {
      const kept = new Set(
        ctx
          .rows("brain_blocked_emails")
          .filter((b) => b.user_id === userId)
          .map((b) => b.email),
      );
      for (const entity of entities)
        for (const name of [String(entity.canonical_name ?? ""), ...aliasesOf(entity)]) {
          const email = name.trim().toLowerCase();
          if (!email.includes("@") || kept.has(email)) continue;
          kept.add(email);
          ctx.backend.insertRows("brain_blocked_emails", [{ user_id: userId, email }]);
          blocked++;
        }
    }
    for (const entity of entities) dropEntity(ctx, entity);
    return { deleted: entities.length, blocked };
  },
  brain_split_entity(ctx, args) {
    const entity = ownEntity(ctx, args.p_entity);
    if (typeof args.p_new_name !== "string" || args.p_new_name.trim() === "") throw new Error("A name is required");
    const factIds = ids(args.p_move_fact_ids) ?? [];
    const moved = ids(args.p_move_aliases) ?? [];
    const [made] = ctx.backend.insertRows("brain_entities", [
      { user_id: entity.user_id, canonical_name: args.p_new_name, kind: entity.kind, aliases: moved, mention_count: 0 },
    ]);
    ctx.backend.updateRows("brain_facts", (f) => f.user_id === entity.user_id && f.subject_entity_id === entity.id && factIds.includes(f.id as string), {
      subject_entity_id: made!.id,
    });
    ctx.backend.updateRows("brain_entities", (e) => e === entity, { aliases: aliasesOf(entity).filter((a) => !moved.includes(a)) });
    return made!.id;
  },
};

/** One answer of `brain-synthesize`: the insights it writes for the caller, and whether it says it skipped. */
export interface SynthesisScript {
  insights?: Row[];
  skipped?: boolean;
}

const synthesisScripts = new WeakMap<BackendApi, SynthesisScript[]>();

/** The next answers of `brain-synthesize` on this backend, one per call, in order; then skipped again. */
export function scriptSynthesis(backend: BackendApi, ...answers: SynthesisScript[]): void {
  synthesisScripts.set(backend, [...(synthesisScripts.get(backend) ?? []), ...answers]);
}

const notSignedIn = () => failure(401, "unauthorized", "Not signed in");

export const functions: Record<string, BackendFunction> = {
  "brain-extract"(ctx: FunctionContext) {
    if (!ctx.user) return notSignedIn();
    const id = meetingIdOf(ctx.body);
    if (!id || !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    const userId = ctx.user.id;
    if (!ctx.rows("brain_source_cursors").some((c) => c.user_id === userId && c.source_type === "meeting" && c.source_key === id))
      ctx.backend.insertRows("brain_source_cursors", [{ user_id: userId, source_type: "meeting", source_key: id }]);
    return json(200, { ok: true });
  },
  "brain-synthesize"(ctx) {
    if (!ctx.user) return notSignedIn();
    const scope = isRecord(ctx.body) ? ctx.body.scope : undefined;
    if (scope !== "personal" && scope !== "account") return failure(400, "invalid_scope", "scope must be personal or account");
    const script = synthesisScripts.get(ctx.backend)?.shift();
    if (!script || script.skipped) return json(200, { skipped: true, insights_created: 0 });
    const userId = ctx.user.id;
    const made = ctx.backend.insertRows(
      "brain_insights",
      (script.insights ?? []).map((row) => ({ ...row, user_id: userId })),
    );
    return json(200, { skipped: false, insights_created: made.length });
  },
  "email-extract"(ctx) {
    if (!ctx.user) return notSignedIn();
    return json(200, { skipped: true, emails_processed: 0 });
  },
};
