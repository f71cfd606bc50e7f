// @vitest-environment node
// The brain's reads, procedures and functions through the real client
// against the fake backend; another user's brain sits beside Ada's throughout.
import { beforeEach, describe, expect, test } from "vitest";
import { functionError } from "../../tools/fake-backend";
import { installFakeBackend } from "../testing/fake-backend";

const { backend, url } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const brain = await import("./data");
const { EMPTY_ACCOUNT_BRAIN } = await import("./records");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

const BRAIN_TABLES = [
  "brain_entities",
  "brain_facts",
  "brain_relationships",
  "brain_entity_mentions",
  "brain_insights",
  "brain_source_cursors",
  "brain_duplicate_suppressions",
];
const restRequests = (table: string) => backend.requests.filter((r) => r.path === `/rest/v1/${table}`);

const ownProcedures = new Map(backend.procedures);
const ownFunctions = new Map(backend.functions);

beforeEach(async () => {
  for (const [name, run] of ownProcedures) backend.procedures.set(name, run);
  for (const [name, run] of ownFunctions) backend.functions.set(name, run);
  for (const table of [...BRAIN_TABLES, "meetings", "accounts"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  backend.requests.length = 0;
});

const entities = (userId: string, rows: Record<string, unknown>[]) =>
  backend.insertRows(
    "brain_entities",
    rows.map((r) => ({ user_id: userId, ...r })),
  );
const mentions = (userId: string, pairs: [string, string | null][]) =>
  backend.insertRows(
    "brain_entity_mentions",
    pairs.map(([entity_id, source_id]) => ({ user_id: userId, entity_id, source_type: "meeting", source_id })),
  );

describe("loadBrain", () => {
  test("an empty brain is one request", async () => {
    entities(bob.id, [{ id: "b1", canonical_name: "Bob's contact" }]);
    expect(await brain.loadBrain()).toEqual({ entities: [], relationships: [], entityCount: 0, factCount: 0 });
    expect(backend.requests.filter((r) => r.path.startsWith("/rest/"))).toHaveLength(1);
  });

  test("sources, facts, relationships and counts, of the caller's own brain only", async () => {
    entities(ada.id, [
      { id: "e1", canonical_name: "Jane Doe", kind: "person", aliases: ["Jane"], mention_count: 5 },
      { id: "e2", canonical_name: "Acme", kind: "company", aliases: "not a list", mention_count: null },
      { id: "e3", canonical_name: "Quiet", kind: "topic", mention_count: 9 },
    ]);
    entities(bob.id, [{ id: "b1", canonical_name: "Bob's secret", mention_count: 99 }]);
    backend.insertRows("meetings", [
      { id: "m-old", owner_id: ada.id, title: "Kick-off", starts_at: "2026-01-01T10:00:00Z", recording_started_at: null },
      { id: "m-new", owner_id: ada.id, title: "", recording_started_at: "2026-03-01T10:00:00Z" },
      { id: "m-none", owner_id: ada.id, title: "No time", starts_at: null, created_at: null },
    ]);
    mentions(ada.id, [
      ["e1", "m-old"],
      ["e1", "m-none"],
      ["e1", "m-new"],
      ["e1", "m-old"],
      ["e1", ""],
      ["e2", "m-gone"],
    ]);
    mentions(bob.id, [["e1", "m-new"]]);
    backend.insertRows("brain_facts", [
      { user_id: ada.id, id: "f1", subject_entity_id: "e2", predicate: "industry", claim: "Makes anvils", confidence: 0.9 },
      { user_id: ada.id, id: "f2", subject_entity_id: null, predicate: "note", claim: "Loose", confidence: 0.8 },
      { user_id: ada.id, id: "f3", subject_entity_id: "e2", predicate: "size", claim: "Large", confidence: 0.4 },
      { user_id: ada.id, id: "f4", subject_entity_id: "e2", predicate: "old", claim: "Gone", confidence: 1, status: "removed" },
      { user_id: bob.id, id: "fb", subject_entity_id: "e2", predicate: "x", claim: "Bob's", confidence: 1 },
    ]);
    backend.insertRows("brain_relationships", [
      { user_id: ada.id, from_entity_id: "e1", to_entity_id: "e2", kind: "works_at" },
      { user_id: ada.id, from_entity_id: "e1", to_entity_id: "outside", kind: "knows" },
      { user_id: bob.id, from_entity_id: "e1", to_entity_id: "e2", kind: "bob_only" },
    ]);

    const snapshot = await brain.loadBrain();
    expect(snapshot.entityCount).toBe(3);
    expect(snapshot.factCount).toBe(3);
    expect(snapshot.entities.map((e) => e.id)).toEqual(["e2", "e3", "e1"]);
    const [acme, , jane] = snapshot.entities;
    expect(acme).toMatchObject({ aliases: [], mentionCount: 0, sources: [] });
    expect(acme!.facts.map((f) => f.id)).toEqual(["f1", "f3"]);
    expect(jane!.aliases).toEqual(["Jane"]);
    expect(jane!.sources).toEqual([
      { meetingId: "m-new", title: "Untitled meeting", whenMs: Date.parse("2026-03-01T10:00:00Z") },
      { meetingId: "m-old", title: "Kick-off", whenMs: Date.parse("2026-01-01T10:00:00Z") },
      { meetingId: "m-none", title: "No time", whenMs: 0 },
    ]);
    expect(snapshot.relationships).toEqual([{ from: "Jane Doe", to: "Acme", kind: "works_at", from_id: "e1", to_id: "e2" }]);
    // No owner filter goes out: the backend's rules alone keep Bob's rows away.
    for (const request of backend.requests) expect(request.query.has("user_id")).toBe(false);
  });

  test.each(["brain_facts", "brain_relationships", "brain_entity_mentions", "meetings"])("a failing read of %s counts as empty", async (table) => {
    entities(ada.id, [{ id: "e1", canonical_name: "Jane", mention_count: 1 }]);
    backend.insertRows("meetings", [{ id: "m1", owner_id: ada.id, title: "Call" }]);
    mentions(ada.id, [["e1", "m1"]]);
    backend.insertRows("brain_facts", [{ user_id: ada.id, id: "f1", subject_entity_id: "e1", claim: "x", confidence: 1 }]);
    backend.insertRows("brain_relationships", [{ user_id: ada.id, from_entity_id: "e1", to_entity_id: "e1", kind: "self" }]);
    backend.injectFault({ path: `/rest/v1/${table}`, status: 500, body: { message: "down" } });
    const snapshot = await brain.loadBrain();
    expect(snapshot.entities).toHaveLength(1);
    expect({ facts: snapshot.factCount, relationships: snapshot.relationships.length, sources: snapshot.entities[0]!.sources.length }).toEqual({
      facts: table === "brain_facts" ? 0 : 1,
      relationships: table === "brain_relationships" ? 0 : 1,
      sources: table === "brain_entity_mentions" || table === "meetings" ? 0 : 1,
    });
  });

  test("a failing entity read fails with the backend's own error, not an exception", async () => {
    backend.injectFault({ path: "/rest/v1/brain_entities", status: 500, body: { message: "brain offline", code: "X1" } });
    const error = await brain.loadBrain().catch((e: unknown) => e);
    expect(error).toMatchObject({ message: "brain offline", code: "X1" });
    expect(error).not.toBeInstanceOf(Error);
  });

  test("500 entities, each mentioned in its own meetings, all load their sources in chunks of at most 100 ids", async () => {
    const ids = Array.from({ length: 500 }, (_, i) => `entity-${String(i).padStart(3, "0")}-${crypto.randomUUID()}`);
    entities(
      ada.id,
      ids.map((id, i) => ({ id, canonical_name: `Person ${i}`, mention_count: 500 - i })),
    );
    const meetingIds = ids.map(() => crypto.randomUUID());
    backend.insertRows(
      "meetings",
      meetingIds.map((id, i) => ({ id, owner_id: ada.id, title: `Meeting ${i}` })),
    );
    mentions(
      ada.id,
      ids.flatMap((id, i): [string, string][] => [
        [id, meetingIds[i]!],
        [id, meetingIds[(i + 1) % 500]!],
      ]),
    );
    const snapshot = await brain.loadBrain();
    expect(snapshot.entities).toHaveLength(500);
    expect(snapshot.entities.every((e) => e.sources.length === 2)).toBe(true);
    expect(restRequests("brain_entity_mentions")).toHaveLength(5);
    expect(restRequests("meetings")).toHaveLength(5);
    for (const request of backend.requests) expect(request.path.length + request.query.toString().length).toBeLessThan(8000);
  });

  test("the fake refuses an address past 8,000 characters", async () => {
    const { error } = await supabase
      .from("meetings")
      .select("id")
      .in(
        "id",
        Array.from({ length: 300 }, () => crypto.randomUUID()),
      );
    expect(error).toMatchObject({ message: "URI Too Long" });
  });
});

describe("loadMeetingEntities", () => {
  test("variants of one name count once, sorted by kind, then mentions, then name; others' rows never show", async () => {
    entities(ada.id, [
      { id: "p1", canonical_name: "Jane Doe", kind: "person", mention_count: 2 },
      { id: "p2", canonical_name: "jane doe", kind: "person", mention_count: 2 },
      { id: "p3", canonical_name: "Bob", kind: "person", mention_count: 1 },
      { id: "p4", canonical_name: "Al", kind: "person", mention_count: 1 },
      { id: "c1", canonical_name: "Acme", kind: "company", mention_count: 1 },
    ]);
    entities(bob.id, [{ id: "x1", canonical_name: "Bob's client", kind: "company", mention_count: 7 }]);
    mentions(
      ada.id,
      ["p1", "p2", "p3", "p4", "c1", "p1"].map((id): [string, string] => [id, "m1"]),
    );
    mentions(bob.id, [["x1", "m1"]]);
    expect(await brain.loadMeetingEntities("m1")).toEqual([
      { id: "c1", name: "Acme", kind: "company", mentionCount: 1 },
      { id: "p1", name: "Jane Doe", kind: "person", mentionCount: 4 },
      { id: "p4", name: "Al", kind: "person", mentionCount: 1 },
      { id: "p3", name: "Bob", kind: "person", mentionCount: 1 },
    ]);
  });

  test("no mentions, or a failing read, give an empty list", async () => {
    expect(await brain.loadMeetingEntities("m1")).toEqual([]);
    entities(ada.id, [{ id: "p1", canonical_name: "Jane" }]);
    mentions(ada.id, [["p1", "m1"]]);
    backend.injectFault({ path: "/rest/v1/brain_entities", status: 500 });
    expect(await brain.loadMeetingEntities("m1")).toEqual([]);
  });
});

describe("loadAccountBrain", () => {
  test("facts named after their subjects, unknown when not found; an account with nothing reads no entities", async () => {
    const [account] = backend.insertRows("accounts", [{ owner_id: ada.id, name: "Acme" }]);
    const id = account!.id as string;
    expect(await brain.loadAccountBrain(id)).toBe(EMPTY_ACCOUNT_BRAIN);
    expect(restRequests("brain_entities")).toHaveLength(0);

    entities(ada.id, [
      { id: "e1", canonical_name: "Jane", kind: "person" },
      { id: "e2", canonical_name: "Acme", kind: "company" },
    ]);
    backend.insertRows("brain_facts", [
      {
        user_id: ada.id,
        id: "f1",
        account_id: id,
        subject_entity_id: "e1",
        predicate: "role",
        claim: "Buyer",
        confidence: 0.9,
        source_type: "meeting",
        source_id: "m1",
      },
      { user_id: ada.id, id: "f2", account_id: id, subject_entity_id: "lost", predicate: "note", claim: "?", confidence: 0.5 },
      { user_id: ada.id, id: "f3", account_id: "other", subject_entity_id: "e1", claim: "elsewhere", confidence: 1 },
    ]);
    backend.insertRows("brain_relationships", [{ user_id: ada.id, account_id: id, from_entity_id: "e1", to_entity_id: "e2", kind: "works_at" }]);
    const data = await brain.loadAccountBrain(id);
    expect(data.facts.map((f) => [f.id, f.entity, f.entity_id, f.entity_kind, f.source_type])).toEqual([
      ["f1", "Jane", "e1", "person", "meeting"],
      ["f2", "(unknown)", "", "unknown", null],
    ]);
    expect(data.relationships).toEqual([{ from: "Jane", to: "Acme", kind: "works_at", from_id: "e1", to_id: "e2" }]);
    expect(data.entityCount).toBe(2);
  });
});

describe("insights, names and suppressions", () => {
  test("insights: not dismissed, newest first, with the account's name; only the status can be written", async () => {
    const [account] = backend.insertRows("accounts", [{ owner_id: ada.id, name: "Acme" }]);
    const [bobs] = backend.insertRows("accounts", [{ owner_id: bob.id, name: "Bob's account" }]);
    backend.insertRows("brain_insights", [
      { user_id: ada.id, id: "i1", title: "Old", created_at: "2026-01-01T00:00:00Z", account_id: account!.id },
      { user_id: ada.id, id: "i2", title: "New", created_at: "2026-02-01T00:00:00Z", account_id: bobs!.id },
      { user_id: ada.id, id: "i3", title: "Gone", created_at: "2026-03-01T00:00:00Z", status: "dismissed" },
      { user_id: bob.id, id: "ib", title: "Bob's", created_at: "2026-04-01T00:00:00Z" },
    ]);
    const insights = await brain.loadInsights();
    expect(insights.map((i) => [i.id, i.account?.name ?? null])).toEqual([
      ["i2", null],
      ["i1", "Acme"],
    ]);
    await brain.setInsightStatus("i1", "acted");
    await brain.setInsightStatus("ib", "dismissed");
    expect(backend.rows("brain_insights").map((r) => [r.id, r.status])).toEqual([
      ["i1", "acted"],
      ["i2", "new"],
      ["i3", "dismissed"],
      ["ib", "new"],
    ]);
    const { error } = await supabase.from("brain_insights").update({ title: "Rewritten" }).eq("id", "i2");
    expect(error).not.toBeNull();
  });

  test("entity names; suppressions as pair keys, none after a failed read", async () => {
    entities(ada.id, [{ id: "e1", canonical_name: "Jane", kind: "person" }]);
    entities(bob.id, [{ id: "b1", canonical_name: "Bob's", kind: "person" }]);
    expect(await brain.listEntityNames()).toEqual([{ id: "e1", name: "Jane", kind: "person" }]);
    backend.insertRows("brain_duplicate_suppressions", [
      { user_id: ada.id, entity_low: "a", entity_high: "b" },
      { user_id: bob.id, entity_low: "c", entity_high: "d" },
    ]);
    expect(await brain.loadSuppressions()).toEqual(new Set(["a|b"]));
    backend.injectFault({ path: "/rest/v1/brain_duplicate_suppressions", status: 500 });
    expect(await brain.loadSuppressions()).toEqual(new Set());
  });
});

describe("procedures", () => {
  const rpcBody = (name: string) => JSON.parse(backend.requestsTo(`/rest/v1/rpc/${name}`).at(-1)!.body) as Record<string, unknown>;

  test("updateEntity sends null for what it doesn't change", async () => {
    entities(ada.id, [{ id: "e1", canonical_name: "Jane", aliases: ["J", "Janie"] }]);
    await brain.updateEntity("e1", { name: "Jane Doe" });
    expect(rpcBody("brain_update_entity")).toEqual({ p_entity: "e1", p_name: "Jane Doe", p_remove_aliases: null });
    await brain.updateEntity("e1", { removeAliases: ["J"] });
    expect(rpcBody("brain_update_entity")).toEqual({ p_entity: "e1", p_name: null, p_remove_aliases: ["J"] });
    expect(backend.rows("brain_entities")[0]).toMatchObject({ canonical_name: "Jane Doe", aliases: ["Janie"] });
  });

  test("merge folds facts, mentions and aliases into the survivor; split makes an entity of the same kind", async () => {
    entities(ada.id, [
      { id: "s", canonical_name: "Acme", kind: "company", aliases: [], mention_count: 2 },
      { id: "d", canonical_name: "ACME Inc", kind: "company", aliases: ["Acme Incorporated"], mention_count: 3 },
    ]);
    backend.insertRows("brain_facts", [{ user_id: ada.id, id: "f1", subject_entity_id: "d", claim: "x", confidence: 1 }]);
    mentions(ada.id, [["d", "m1"]]);
    await brain.mergeEntities("s", "d");
    expect(rpcBody("merge_entities")).toEqual({ p_survivor: "s", p_duplicate: "d" });
    expect(backend.rows("brain_entities").map((e) => [e.id, e.aliases, e.mention_count])).toEqual([["s", ["ACME Inc", "Acme Incorporated"], 5]]);
    expect(backend.rows("brain_facts")[0]!.subject_entity_id).toBe("s");
    expect(backend.rows("brain_entity_mentions")[0]!.entity_id).toBe("s");

    const made = await brain.splitEntity("s", "Acme Labs", { moveFactIds: ["f1"], moveAliases: ["Acme Incorporated"] });
    expect(rpcBody("brain_split_entity")).toEqual({ p_entity: "s", p_new_name: "Acme Labs", p_move_fact_ids: ["f1"], p_move_aliases: ["Acme Incorporated"] });
    expect(backend.rows("brain_entities").find((e) => e.id === made)).toMatchObject({
      canonical_name: "Acme Labs",
      kind: "company",
      aliases: ["Acme Incorporated"],
    });
    expect(backend.rows("brain_facts")[0]!.subject_entity_id).toBe(made);
    await brain.splitEntity("s", "Acme East", {});
    expect(rpcBody("brain_split_entity")).toMatchObject({ p_move_fact_ids: null, p_move_aliases: null });
  });

  test("suppressions are stored lesser id first; facts removed; entities deleted", async () => {
    entities(ada.id, [{ id: "b" }, { id: "a" }, { id: "c", canonical_name: "jo@acme.example", aliases: ["JO@acme.example", "Jo"] }]);
    backend.insertRows("brain_facts", [{ user_id: ada.id, id: "f1", subject_entity_id: "a" }]);
    await brain.suppressDuplicate("b", "a");
    expect(backend.rows("brain_duplicate_suppressions").map((s) => [s.entity_low, s.entity_high])).toEqual([["a", "b"]]);
    await brain.removeFact("f1");
    expect(backend.rows("brain_facts")[0]!.status).toBe("removed");
    await brain.deleteEntity("a");
    expect(await brain.deleteEntities(["b", "c"], true)).toEqual({ deleted: 2, blocked: 1 });
    expect(rpcBody("brain_delete_entities")).toEqual({ p_entity_ids: ["b", "c"], p_block_emails: true });
    expect(backend.rows("brain_entities")).toEqual([]);
  });

  test.each([
    ["nothing", () => undefined, { deleted: 0, blocked: 0 }],
    ["{}", () => ({}), { deleted: 0, blocked: 0 }],
    ["numeric texts", () => ({ deleted: "3", blocked: "1" }), { deleted: 3, blocked: 1 }],
  ])("deleteEntities reads %s as numbers", async (_, answer, counts) => {
    backend.procedures.set("brain_delete_entities", answer);
    expect(await brain.deleteEntities(["x"], false)).toEqual(counts);
  });

  test("another user's ids are refused with the backend's message, and nothing changes", async () => {
    entities(ada.id, [{ id: "mine", canonical_name: "Mine" }]);
    entities(bob.id, [{ id: "theirs", canonical_name: "Theirs" }]);
    backend.insertRows("brain_facts", [{ user_id: bob.id, id: "bf" }]);
    const attempts: [string, () => Promise<unknown>][] = [
      ["merge", () => brain.mergeEntities("mine", "theirs")],
      ["suppress", () => brain.suppressDuplicate("mine", "theirs")],
      ["update", () => brain.updateEntity("theirs", { name: "Pwned" })],
      ["remove fact", () => brain.removeFact("bf")],
      ["delete", () => brain.deleteEntity("theirs")],
      ["bulk delete", () => brain.deleteEntities(["mine", "theirs"], false)],
      ["split", () => brain.splitEntity("theirs", "Copy", {})],
    ];
    for (const [what, attempt] of attempts) {
      const error = await attempt().catch((e: unknown) => e);
      expect(error, what).toMatchObject({ message: expect.stringMatching(/not found/) });
      expect(error, what).not.toBeInstanceOf(Error);
    }
    expect(backend.rows("brain_entities").map((e) => e.canonical_name)).toEqual(["Mine", "Theirs"]);
    expect(backend.rows("brain_facts")[0]!.status).toBe("active");
    expect(backend.rows("brain_duplicate_suppressions")).toEqual([]);
  });
});

describe("brain functions", () => {
  test('signed out: "Not signed in" and no request', async () => {
    await supabase.auth.signOut();
    backend.requests.length = 0;
    for (const call of [() => brain.synthesizeBrain("personal"), () => brain.extractEmailOnce(), () => brain.extractMeetingBrain("m1")])
      await expect(call()).rejects.toMatchObject({ message: "Not signed in" });
    expect(backend.requests.filter((r) => r.path.startsWith("/functions/"))).toEqual([]);
  });

  test("bodies and answers; brain-extract succeeds on an empty 200 and records the meeting's cursor", async () => {
    backend.insertRows("meetings", [{ id: "m1", owner_id: ada.id }]);
    expect(await brain.synthesizeBrain("personal")).toEqual({ skipped: true, insights_created: 0 });
    expect(await brain.extractEmailOnce()).toEqual({ skipped: true, emails_processed: 0 });
    await brain.extractMeetingBrain("m1");
    expect(backend.rows("brain_source_cursors")).toMatchObject([{ user_id: ada.id, source_type: "meeting", source_key: "m1" }]);
    expect(["brain-synthesize", "email-extract", "brain-extract"].map((n) => JSON.parse(backend.requestsTo(`/functions/v1/${n}`)[0]!.body))).toEqual([
      { scope: "personal" },
      {},
      { meeting_id: "m1" },
    ]);
    backend.functions.set("brain-extract", () => new Response(null, { status: 200 }));
    await expect(brain.extractMeetingBrain("m1")).resolves.toBeUndefined();
    backend.functions.set("brain-synthesize", () => new Response("not json", { status: 200 }));
    await expect(brain.synthesizeBrain("personal")).rejects.toThrow();
  });

  test('failures: the body\'s error.message or "HTTP {status}"; only brain-extract carries the status; never the token or key', async () => {
    const { data } = await supabase.auth.getSession();
    const token = data.session!.access_token;
    backend.functions.set("brain-synthesize", () => functionError(500, "x", "Synthesis failed"));
    backend.functions.set("email-extract", () => new Response("<html>bad gateway</html>", { status: 502 }));
    backend.functions.set("brain-extract", () => functionError(402, "tier_cap_reached", "Out of credit", { capability: "balance" }));
    const failures = await Promise.all(
      [brain.synthesizeBrain("personal"), brain.extractEmailOnce(), brain.extractMeetingBrain("m1")].map((p) => p.catch((e: unknown) => e)),
    );
    expect(failures.map((e) => [(e as Error).message, (e as { status?: number }).status])).toEqual([
      ["Synthesis failed", undefined],
      ["HTTP 502", undefined],
      ["Out of credit", 402],
    ]);
    for (const failure of failures) {
      const shown = JSON.stringify(failure) + String(failure) + ((failure as Error).stack ?? "");
      expect(shown).not.toContain(token);
      expect(shown).not.toContain(backend.publicKey);
    }
  });

  test("the functions refuse a caller without a user's token", async () => {
    backend.insertRows("meetings", [{ id: "m1", owner_id: ada.id }]);
    for (const name of ["brain-extract", "brain-synthesize", "email-extract"]) {
      const response = await fetch(`${url}/functions/v1/${name}`, {
        method: "POST",
        headers: { apikey: backend.publicKey, "content-type": "application/json" },
        body: JSON.stringify({ meeting_id: "m1", scope: "personal" }),
      });
      expect(response.status, name).toBe(401);
    }
    expect(backend.rows("brain_source_cursors")).toEqual([]);
  });
});
