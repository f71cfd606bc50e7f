// @vitest-environment node
// The fake backend's table dialect and rules, through the real client, on a
// table defined by the test so that every write path is reachable.
import { beforeEach, describe, expect, test } from "vitest";
import { PUBLIC_KEY } from "../../tools/fake-backend";
import { eventually, installFakeBackend } from "./fake-backend";

const { backend, url } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");

let seq = 0;
backend.defineTable("test_notes", {
  columns: {
    id: () => `n${++seq}`,
    user_id: (ctx) => ctx.user?.id ?? null,
    title: () => "",
    tags: () => [],
    done: () => false,
    rank: () => null,
    due_at: () => null,
  },
  primaryKey: ["id"],
  owner: "user_id",
});
backend.defineTable("test_folders", {
  columns: { id: () => `f${++seq}`, user_id: (ctx) => ctx.user?.id ?? null, name: () => "" },
  primaryKey: ["id"],
  owner: "user_id",
});
backend.defineTable("test_lines", {
  columns: { id: () => `l${++seq}`, user_id: (ctx) => ctx.user?.id ?? null, folder_id: () => null, position: () => null, text: () => "" },
  primaryKey: ["id"],
  owner: "user_id",
  unique: [["folder_id", "position"]],
  references: { folder_id: "test_folders" },
});
const ann = backend.addUser("ann@example.com", "password-ann");
const ben = backend.addUser("ben@example.com", "password-ben");

async function as(email: string, password: string) {
  await supabase.auth.signOut();
  const { error } = await supabase.auth.signInWithPassword({ email, password });
  expect(error).toBeNull();
}

beforeEach(async () => {
  backend.tables.set("test_notes", []);
  backend.insertRows("test_notes", [
    // The same instant written three ways would compare apart as text.
    { id: "a1", user_id: ann.id, title: "Budget review", tags: ["finance", "q3"], done: false, rank: 2, due_at: "2026-01-01T10:00:00+02:00" },
    { id: "a2", user_id: ann.id, title: "budget, second pass", tags: ["finance"], done: true, rank: null, due_at: "2026-01-01T08:30:00Z" },
    { id: "a3", user_id: ann.id, title: "Hiring plan", tags: [], done: false, rank: 1, due_at: "2026-01-01T09:00:00.000Z" },
    { id: "b1", user_id: ben.id, title: "Ben's budget", tags: ["finance"], done: false, rank: 5 },
  ]);
  await as("ann@example.com", "password-ann");
});

const ids = (rows: { id?: unknown }[] | null) => (rows ?? []).map((r) => r.id);

const notes = () => supabase.from("test_notes").select("id").order("id");
type Query = ReturnType<typeof notes>;

describe("filters", () => {
  test.each<[string, (q: Query) => Query, string[]]>([
    ["eq", (q) => q.eq("done", true), ["a2"]],
    ["neq", (q) => q.neq("title", "Hiring plan"), ["a1", "a2"]],
    ["gt / lte", (q) => q.gt("rank", 1).lte("rank", 2), ["a1"]],
    ["like", (q) => q.like("title", "Budget*"), ["a1"]],
    ["ilike", (q) => q.ilike("title", "%budget%"), ["a1", "a2"]],
    ["is null", (q) => q.is("rank", null), ["a2"]],
    ["not is null", (q) => q.not("rank", "is", null), ["a1", "a3"]],
    ["in with a quoted comma", (q) => q.in("title", ["budget, second pass", "Hiring plan"]), ["a2", "a3"]],
    ["contains", (q) => q.contains("tags", ["finance", "q3"]), ["a1"]],
    ["or with a nested and", (q) => q.or("done.eq.true,and(rank.gte.1,tags.cs.{q3})"), ["a1", "a2"]],
    ["not or", (q) => q.not("title", "ilike", "%budget%"), ["a3"]],
    ["time stamps compare as instants, whatever their offset", (q) => q.gte("due_at", "2026-01-01T08:30:00+00:00"), ["a2", "a3"]],
    ["time stamps inside a logic tree", (q) => q.or('and(due_at.gte."2026-01-01T07:59:59.999Z",due_at.lt."2026-01-01T08:00:01Z")'), ["a1"]],
  ])("%s", async (_, filter, expected) => {
    const { data, error } = await filter(notes());
    expect(error).toBeNull();
    expect(ids(data)).toEqual(expected);
  });

  test("order with nulls last, range and an exact count", async () => {
    const { data, count } = await supabase
      .from("test_notes")
      .select("id, label:title", { count: "exact" })
      .order("rank", { ascending: true, nullsFirst: false })
      .range(1, 2);
    expect(count).toBe(3);
    expect(data).toEqual([
      { id: "a1", label: "Budget review" },
      { id: "a2", label: "budget, second pass" },
    ]);
  });

  test("a head request counts without rows", async () => {
    const { count, data } = await supabase.from("test_notes").select("*", { count: "exact", head: true }).eq("done", false);
    expect(count).toBe(2);
    expect(data).toBeNull();
  });

  test("aggregates answer one row over the caller's rows the filters keep, whatever the range; refused where the setting is off", async () => {
    const { data, error } = await supabase.from("test_notes").select("total:rank.sum(), rank.max(), count()").eq("done", false).range(0, 0);
    expect(error).toBeNull();
    expect(data).toEqual([{ total: 3, max: 2, count: 2 }]);
    expect((await supabase.from("test_notes").select("rank.sum()").eq("id", "none")).data).toEqual([{ sum: null }]);
    backend.aggregatesEnabled = false;
    try {
      const refused = await supabase.from("test_notes").select("rank.sum()");
      expect([refused.status, refused.error?.code]).toEqual([400, "PGRST123"]);
    } finally {
      backend.aggregatesEnabled = true;
    }
  });

  test("maybeSingle answers null for no row", async () => {
    const { data, error } = await supabase.from("test_notes").select("*").eq("id", "b1").maybeSingle();
    expect({ data, error }).toEqual({ data: null, error: null });
  });
});

describe("writes under the row rule", () => {
  test("insert fills defaults and the owner, and returns the row", async () => {
    const { data, error } = await supabase.from("test_notes").insert({ title: "New" }).select().single();
    expect(error).toBeNull();
    expect(data).toMatchObject({ title: "New", user_id: ann.id, done: false, tags: [] });
  });

  test("an insert for another user is refused", async () => {
    const { error } = await supabase.from("test_notes").insert({ title: "Sneaky", user_id: ben.id });
    expect(error?.code).toBe("42501");
    expect(backend.rows("test_notes").some((r) => r.title === "Sneaky")).toBe(false);
  });

  test("a duplicate key conflicts; upsert on the key merges", async () => {
    const duplicate = await supabase.from("test_notes").insert({ id: "a1", title: "again" });
    expect(duplicate.error?.code).toBe("23505");
    const { data } = await supabase.from("test_notes").upsert({ id: "a1", title: "Budget review v2" }, { onConflict: "id" }).select();
    expect(data).toEqual([expect.objectContaining({ id: "a1", title: "Budget review v2", tags: ["finance", "q3"] })]);
  });

  test("update and delete touch only the caller's rows", async () => {
    const updated = await supabase.from("test_notes").update({ done: true }).ilike("title", "%budget%").select("id");
    expect(ids(updated.data)).toEqual(["a1", "a2"]);
    expect(backend.rows("test_notes").find((r) => r.id === "b1")?.done).toBe(false);
    const removed = await supabase.from("test_notes").delete().neq("id", "none").select("id");
    expect(ids(removed.data).sort()).toEqual(["a1", "a2", "a3"]);
    expect(ids(backend.rows("test_notes"))).toEqual(["b1"]);
  });

  test("an update can't hand a row to someone else", async () => {
    const { error } = await supabase.from("test_notes").update({ user_id: ben.id }).eq("id", "a1");
    expect(error?.code).toBe("42501");
  });

  test("unknown columns and tables answer PostgREST's errors", async () => {
    expect((await supabase.from("test_notes").insert({ nope: 1 })).error?.code).toBe("PGRST204");
    expect((await supabase.from("test_notes").select("id").eq("nope", 1)).error?.code).toBe("42703");
    expect((await supabase.from("no_such_table").select("*")).error?.code).toBe("PGRST205");
  });

  test("signed out, rows with an owner are invisible and writes refused", async () => {
    await supabase.auth.signOut();
    expect((await supabase.from("test_notes").select("id")).data).toEqual([]);
    expect((await supabase.from("test_notes").insert({ title: "anon" })).error?.code).toBe("42501");
  });
});

describe("embeds and unique keys", () => {
  beforeEach(() => {
    backend.tables.set("test_folders", []);
    backend.tables.set("test_lines", []);
    backend.insertRows("test_folders", [
      { id: "fa", user_id: ann.id, name: "Ann's" },
      { id: "fb", user_id: ben.id, name: "Ben's" },
    ]);
    backend.insertRows("test_lines", [
      { id: "la", user_id: ann.id, folder_id: "fa", position: 0, text: "own folder" },
      { id: "lb", user_id: ann.id, folder_id: "fb", position: 0, text: "someone else's folder" },
      { id: "ln", user_id: ann.id, folder_id: null, position: 0, text: "no folder" },
    ]);
  });

  test.each<[string, string, unknown[]]>([
    [
      "a to-one embed by table name, hidden rows as null",
      "id,test_folders(name)",
      [
        { id: "la", test_folders: { name: "Ann's" } },
        { id: "lb", test_folders: null },
        { id: "ln", test_folders: null },
      ],
    ],
    [
      "an alias, a hint and every column",
      "id,folder:test_folders!folder_id(*)",
      [
        { id: "la", folder: { id: "fa", user_id: ann.id, name: "Ann's" } },
        { id: "lb", folder: null },
        { id: "ln", folder: null },
      ],
    ],
  ])("%s", async (_, select, expected) => {
    const { data, error } = await supabase.from("test_lines").select(select).order("id");
    expect(error).toBeNull();
    expect(data).toEqual(expected);
  });

  test("beside a star, an embed adds its key to every column", async () => {
    const { data } = await supabase.from("test_lines").select("*, test_folders(name)").eq("id", "la").single();
    expect(data).toEqual({ id: "la", user_id: ann.id, folder_id: "fa", position: 0, text: "own folder", test_folders: { name: "Ann's" } });
  });

  test("an inner embed of the rows that point here keeps the rows some readable one points to, in the rows and the count", async () => {
    backend.insertRows("test_folders", [
      { id: "fe", user_id: ann.id, name: "Ann's empty" },
      { id: "fx", user_id: ann.id, name: "Only Ben's line" },
    ]);
    backend.insertRows("test_lines", [{ id: "lx", user_id: ben.id, folder_id: "fx", position: 0, text: "Ben's" }]);
    const { data, error, count } = await supabase.from("test_folders").select("id, test_lines!inner(id)", { count: "exact" }).order("id");
    expect(error).toBeNull();
    expect([data, count]).toEqual([[{ id: "fa", test_lines: [{ id: "la" }] }], 1]);
    expect((await supabase.from("test_folders").select("id, test_lines!inner(id)", { count: "exact", head: true })).count).toBe(1);
  });

  test("an embed without a declared foreign key is PGRST200", async () => {
    expect((await supabase.from("test_folders").select("id, test_lines(text)")).error?.code).toBe("PGRST200");
    expect((await supabase.from("test_lines").select("id, test_folders!user_id(name)")).error?.code).toBe("PGRST200");
  });

  test("a unique key refuses a second row, also one the caller can't see; nulls never collide", async () => {
    const second = await supabase.from("test_lines").insert({ folder_id: "fa", position: 0, text: "again" });
    expect(second.error?.code).toBe("23505");
    backend.insertRows("test_lines", [{ id: "lx", user_id: ben.id, folder_id: "fx", position: 3 }]);
    expect((await supabase.from("test_lines").insert({ folder_id: "fx", position: 3 })).error?.code).toBe("23505");
    expect((await supabase.from("test_lines").insert({ folder_id: null, position: 0 })).error).toBeNull();
    expect((await supabase.from("test_lines").insert({ folder_id: "fa", position: 1 })).error).toBeNull();
  });
});

describe("hidden columns", () => {
  backend.defineTable("test_view", {
    columns: { user_id: (ctx) => ctx.user?.id ?? null, label: () => "", secret: () => null },
    primaryKey: ["user_id"],
    owner: "user_id",
    readOnly: true,
    hidden: ["user_id", "secret"],
  });

  test("the rule still holds on them, and no query can select, filter or order by them", async () => {
    backend.tables.set("test_view", []);
    backend.insertRows("test_view", [
      { user_id: ann.id, label: "ann's", secret: "s1" },
      { user_id: ben.id, label: "ben's", secret: "s2" },
    ]);
    expect((await supabase.from("test_view").select("*")).data).toEqual([{ label: "ann's" }]);
    for (const query of [
      supabase.from("test_view").select("user_id"),
      supabase.from("test_view").select("label").eq("secret", "s2"),
      supabase.from("test_view").select("label").order("user_id"),
    ])
      expect((await query).error?.code).toBe("42703");
    expect((await supabase.from("test_view").insert({ label: "x" })).error?.code).toBe("42501");
  });
});

describe("the hosted max-rows: no read answers more than 1,000 rows", () => {
  const many = (n: number, from = 0) =>
    Array.from({ length: n }, (_, i) => ({ id: `m${String(from + i).padStart(5, "0")}`, user_id: ann.id, title: `Note ${from + i}` }));
  const token = async () => (await supabase.auth.getSession()).data.session!.access_token;
  const raw = async (path: string, headers: Record<string, string> = {}) => {
    const response = await fetch(`${url}/rest/v1/${path}`, { headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${await token()}`, ...headers } });
    return { rows: ((await response.json()) as { id: string }[]).map((r) => r.id), range: response.headers.get("content-range") };
  };
  beforeEach(() => {
    backend.tables.set("test_notes", []);
    backend.insertRows("test_notes", many(2500));
  });

  test.each<[string, (q: Query) => Query, number, string | undefined, string | undefined]>([
    ["a read without a range", (q) => q, 1000, "m00000", "m00999"],
    ["a range past the cap is cut to it", (q) => q.range(0, 1999), 1000, "m00000", "m00999"],
    ["a range inside the cap is kept", (q) => q.range(1000, 1499), 500, "m01000", "m01499"],
    ["the last range", (q) => q.range(2000, 2999), 500, "m02000", "m02499"],
    ["a limit past the cap", (q) => q.limit(5000), 1000, "m00000", "m00999"],
  ])("%s", async (_, shape, length, first, last) => {
    const { data, error } = await shape(notes());
    expect(error).toBeNull();
    expect([data?.length, ids(data)[0], ids(data).at(-1)]).toEqual([length, first, last]);
  });

  test("an exact count still counts every row, with rows and without", async () => {
    const read = await supabase.from("test_notes").select("id", { count: "exact" }).order("id").range(0, 4999);
    expect([read.data?.length, read.count]).toEqual([1000, 2500]);
    const head = await supabase.from("test_notes").select("id", { count: "exact", head: true });
    expect(head.count).toBe(2500);
  });

  test("a Range header is cut as a range is", async () => {
    const open = await raw("test_notes?select=id&order=id", { range: "1500-", prefer: "count=exact" });
    expect([open.rows.length, open.rows[0], open.rows.at(-1), open.range]).toEqual([1000, "m01500", "m02499", "1500-2499/2500"]);
    const closed = await raw("test_notes?select=id&order=id", { range: "0-1" });
    expect(closed.rows).toEqual(["m00000", "m00001"]);
  });

  test("a set-returning procedure's rows are cut and ranged; a json answer is one value", async () => {
    backend.procedures.set("test_note_rows", (ctx) => ctx.rows("test_notes").map(({ id }) => ({ id })));
    backend.procedures.set("test_note_summary", (ctx) => ({ ids: ctx.rows("test_notes").map(({ id }) => id) }));
    const rows = await supabase.rpc("test_note_rows");
    expect(ids(rows.data as { id: string }[])).toEqual(many(1000).map((r) => r.id));
    const last = await supabase.rpc("test_note_rows").range(2000, 2999);
    expect(ids(last.data as { id: string }[])).toEqual(many(500, 2000).map((r) => r.id));
    const summary = await supabase.rpc("test_note_summary");
    expect((summary.data as { ids: string[] }).ids).toHaveLength(2500);
  });

  test("a backend made with the cap lifted answers every row", async () => {
    backend.maxRows = Infinity;
    try {
      expect((await notes()).data).toHaveLength(2500);
    } finally {
      backend.maxRows = 1000;
    }
  });
});

describe("the test bed", () => {
  test("injected faults answer their status a given number of times", async () => {
    backend.injectFault({ method: "GET", path: "/rest/v1/test_notes", status: 500, body: { code: "XX000", message: "boom" }, times: 1 });
    expect((await supabase.from("test_notes").select("id")).error?.message).toBe("boom");
    expect((await supabase.from("test_notes").select("id")).error).toBeNull();
  });

  test("a held answer is the one made on arrival, delivered when released", async () => {
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/test_notes", until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    const before = backend.requestsTo("/rest/v1/test_notes").length;
    let answered = false;
    const read = notes().then((answer) => ((answered = true), answer));
    await eventually(() => backend.requestsTo("/rest/v1/test_notes").length > before, "the request");
    backend.insertRows("test_notes", [{ id: "a4", user_id: ann.id, title: "After arrival" }]);
    expect(answered).toBe(false);
    release();
    expect(ids((await read).data)).toEqual(["a1", "a2", "a3"]);
  });

  test.each([
    ["answers 502", { status: 502 }],
    ["drops the connection", { drop: true }],
  ])("a fault after handling keeps the work and loses its answer: it %s", async (_, lost) => {
    backend.injectFault({ method: "POST", path: "/rest/v1/test_notes", afterHandling: true, times: 1, ...lost });
    const { error } = await supabase.from("test_notes").insert({ id: "lost", title: "Answer lost" });
    expect(error).not.toBeNull();
    expect(
      backend
        .rows("test_notes")
        .filter((r) => r.id === "lost")
        .map((r) => r.title),
    ).toEqual(["Answer lost"]);
    backend.deleteRows("test_notes", (r) => r.id === "lost");
  });

  test("a wrong public key is refused", async () => {
    const response = await fetch(`${url}/rest/v1/test_notes?select=id`, { headers: { apikey: "nope" } });
    expect(response.status).toBe(401);
  });
});

describe("what the rules hide stays hidden from the query mechanics", () => {
  test("without resolution= an insert conflicts only on its keys: on_conflict=email neither probes addresses nor adds a second profile", async () => {
    const cat = backend.addUser("cat@example.com", "password-cat");
    backend.insertRows("profiles", [
      { id: cat.id, email: cat.email },
      { id: ben.id, email: ben.email },
    ]);
    await as("cat@example.com", "password-cat");
    const token = (await supabase.auth.getSession()).data.session!.access_token;
    const probe = (email: string) =>
      fetch(`${url}/rest/v1/profiles?on_conflict=email`, {
        method: "POST",
        headers: { apikey: backend.publicKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: JSON.stringify({ email }),
      });
    // Another account's address and a free one answer alike: the own row's key is what conflicts.
    const answers = await Promise.all([probe(ben.email), probe("nobody@example.com")].map(async (p) => (await p).json() as Promise<{ code: string }>));
    expect(answers.map((a) => a.code)).toEqual(["23505", "23505"]);
    expect(backend.rows("profiles").filter((r) => r.id === cat.id)).toHaveLength(1);
    // An upsert may only name a key as its target.
    const upsert = await supabase.from("profiles").upsert({ id: cat.id, email: ben.email }, { onConflict: "email" });
    expect(upsert.error?.code).toBe("42P10");
  });

  test("a partly readable row filters and sorts only on the columns it shows", async () => {
    const owner = backend.addUser("sharer@example.com", "password-sharer");
    const reader = backend.addUser("reader@example.com", "password-reader");
    backend.insertRows("profiles", [
      { id: owner.id, email: owner.email, full_name: "Zed Sharer" },
      { id: reader.id, email: reader.email, full_name: "Mia Reader" },
    ]);
    const [meeting] = backend.insertRows("meetings", [{ owner_id: owner.id, title: "Shared" }]);
    backend.insertRows("meeting_shares", [{ meeting_id: meeting!.id, owner_id: owner.id, recipient_email: reader.email, recipient_user_id: reader.id }]);
    await as("reader@example.com", "password-reader");
    expect((await supabase.from("profiles").select("email").eq("id", owner.id)).data).toEqual([{ email: owner.email }]);
    expect((await supabase.from("profiles").select("email").eq("full_name", "Zed Sharer")).data).toEqual([]);
    expect((await supabase.from("profiles").select("email").ilike("full_name", "Z%")).data).toEqual([]);
    // Sorting on the hidden name places the sharer's row as if it had none, whatever the name.
    for (const name of ["Aaron", "Zoe"]) {
      backend.updateRows("profiles", (r) => r.id === owner.id, { full_name: name });
      const { data } = await supabase
        .from("profiles")
        .select("email")
        .in("id", [owner.id, reader.id])
        .order("full_name", { ascending: true, nullsFirst: false });
      expect(data).toEqual([{ email: reader.email }, { email: owner.email }]);
    }
  });

  test.each([
    ["profiles", "subscription_tier", { subscription_tier: "enterprise" }, "free"],
    ["legal_acceptances", "accepted_at", { accepted_at: "2000-01-01T00:00:00Z", document_type: "terms_of_service", document_version: "v1.0" }, "now"],
    ["consent_attestations", "created_at", { created_at: "2000-01-01T00:00:00Z", scope: "meeting" }, "now"],
  ] as [string, string, Record<string, unknown>, string][])("%s.%s is the backend's: a client's value is ignored", async (table, column, row, expected) => {
    const dee = backend.addUser(`dee-${table}@example.com`, "password-dee");
    if (table !== "profiles") backend.insertRows("profiles", [{ id: dee.id, email: dee.email }]);
    await as(dee.email, "password-dee");
    const before = Date.now();
    expect((await supabase.from(table).insert(row)).error).toBeNull();
    if (table === "profiles") expect((await supabase.from("profiles").update({ subscription_tier: "pro" }).eq("id", dee.id)).error).toBeNull();
    const stored = backend.rows(table).find((r) => r[table === "profiles" ? "id" : "user_id"] === dee.id)!;
    if (expected === "now") expect(Date.parse(String(stored[column]))).toBeGreaterThanOrEqual(before - 1000);
    else expect(stored[column]).toBe(expected);
  });
});
