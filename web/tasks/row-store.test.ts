// @vitest-environment node
// A realtime change that arrives while the first load is still reading must
// survive that load's (older) answer.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useNotificationsStore } = await import("./notifications-store");
const { applyChanges, sameRows } = await import("./row-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const TABLE = "notifications";
const READ = `/rest/v1/${TABLE}`;
const row = (id: string, title: string, dismissed_at: string | null = null) => ({
  id,
  user_id: ada.id,
  type: "sync",
  title,
  description: null,
  urgent: false,
  action_label: null,
  action_href: null,
  read_at: null,
  dismissed_at,
  created_at: "2026-12-01T00:00:00Z",
});
const titles = () => useNotificationsStore.getState().notifications.map((r) => `${r.id}:${r.title}`);
const joined = (topic: string) => supabase.getChannels().some((c) => c.topic === `realtime:${topic}` && c.state === "joined");
/** Stored as if long ago: no change is pushed for them. */
const storeSilently = (rows: ReturnType<typeof row>[]) => backend.tables.set(TABLE, rows);

// A channel joined after the store's, on the same socket: a change it has seen has reached the store's first.
let probe: RealtimeChannel;
let seen = 0;

beforeEach(async () => {
  storeSilently([]);
  backend.clearFaults();
  useAuthStore.setState({ user: { id: ada.id } as never });
  useNotificationsStore.getState().clear();
  useNotificationsStore.getState().subscribe();
  await eventually(() => joined(`${TABLE}:${ada.id}`), "the store's channel");
  seen = 0;
  probe = supabase
    .channel("probe")
    .on("postgres_changes", { event: "*", schema: "public", table: TABLE, filter: `user_id=eq.${ada.id}` }, () => seen++)
    .subscribe();
  await eventually(() => joined("probe"), "the probe's channel");
});
afterEach(async () => {
  await supabase.removeChannel(probe);
  useNotificationsStore.getState().clear();
});

describe("a load racing realtime changes", () => {
  test.each([
    { name: "an insert", change: () => backend.insertRows(TABLE, [row("n2", "New")]), answered: [row("n1", "Old")], expected: ["n2:New", "n1:Old"] },
    {
      name: "an update of an answered row",
      change: () => backend.updateRows(TABLE, (r) => r.id === "n1", { title: "Renamed" }),
      answered: [row("n1", "Old")],
      expected: ["n1:Renamed"],
    },
    {
      name: "a dismissal",
      change: () => backend.updateRows(TABLE, (r) => r.id === "n1", { dismissed_at: "2026-12-02T00:00:00Z" }),
      answered: [row("n1", "Old")],
      expected: [],
    },
    { name: "a delete", change: () => backend.deleteRows(TABLE, (r) => r.id === "n1"), answered: [row("n1", "Old"), row("n3", "Kept")], expected: ["n3:Kept"] },
    {
      name: "an insert the answer already holds",
      // Stored before the read, pushed after it.
      change: () => {
        storeSilently([]);
        backend.insertRows(TABLE, [row("n2", "New")]);
      },
      answered: [row("n2", "New")],
      expected: ["n2:New"],
    },
  ])("$name during the read is kept", async ({ change, answered, expected }) => {
    storeSilently(answered);
    let release!: () => void;
    // The read is answered on arrival and delivered only after the change.
    backend.injectFault({ path: READ, until: new Promise<void>((r) => (release = r)), times: 1 });
    const reads = backend.requestsTo(READ).length;
    const load = useNotificationsStore.getState().load();
    await eventually(() => backend.requestsTo(READ).length > reads, "the read");
    change();
    await eventually(() => seen === 1, "the change");
    release();
    await load;
    expect(titles()).toEqual(expected);
  });

  test("changes before the load started are not replayed over its answer", async () => {
    backend.insertRows(TABLE, [row("n9", "Gone by now")]);
    await eventually(() => seen === 1, "the change");
    expect(titles()).toEqual(["n9:Gone by now"]);
    storeSilently([row("n1", "Old")]);
    await useNotificationsStore.getState().load();
    expect(titles()).toEqual(["n1:Old"]);
  });
});

describe("sameRows", () => {
  test.each([
    [[{ id: "a", at: new Date(5), tags: ["x"], meta: { k: 1 } }], [{ id: "a", at: new Date(5), tags: ["x"], meta: { k: 1 } }], true],
    [[{ id: "a", at: new Date(5) }], [{ id: "a", at: new Date(6) }], false],
    [[{ id: "a", note: null }], [{ id: "a" }], false],
    [[{ id: "a", note: undefined }], [{ id: "a", other: undefined }], false],
    [[{ id: "a", tags: ["x"] }], [{ id: "a", tags: ["x", "y"] }], false],
    [[{ id: "a" }, { id: "b" }], [{ id: "b" }, { id: "a" }], false],
    [[{ id: "a", n: Number.NaN }], [{ id: "a", n: Number.NaN }], true],
  ])("%j and %j: %s", (a, b, same) => expect(sameRows(a, b)).toBe(same));

  test("a reload that brings the same rows keeps the list", async () => {
    storeSilently([row("n1", "Old")]);
    await useNotificationsStore.getState().load();
    const first = useNotificationsStore.getState().notifications;
    await useNotificationsStore.getState().load();
    expect(useNotificationsStore.getState().notifications).toBe(first);
    backend.updateRows(TABLE, (r) => r.id === "n1", { title: "Renamed" });
    await eventually(() => titles()[0] === "n1:Renamed", "the change");
    const changed = useNotificationsStore.getState().notifications;
    storeSilently([row("n1", "Silently renamed")]);
    await useNotificationsStore.getState().load();
    expect(useNotificationsStore.getState().notifications).not.toBe(changed);
    expect(titles()).toEqual(["n1:Silently renamed"]);
  });
});

describe("a burst of pushed changes", () => {
  // Frames run when the test says: what a burst sets in the list, it sets at the frame after it.
  let frames: (() => void)[] = [];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (run: () => void) => frames.push(run));
  });
  afterEach(() => vi.unstubAllGlobals());
  const frame = () => frames.splice(0).forEach((run) => run());

  test("is one update of the store at the next frame, as if applied one by one", async () => {
    storeSilently([row("n1", "One"), row("n2", "Two"), row("n3", "Three")]);
    await useNotificationsStore.getState().load();
    let updates = 0;
    const stop = useNotificationsStore.subscribe((state, before) => {
      if (state.notifications !== before.notifications) updates++;
    });
    const burst = 40;
    backend.insertRows(
      TABLE,
      Array.from({ length: burst - 5 }, (_, i) => row(`b${i}`, `New ${i}`)),
    );
    backend.updateRows(TABLE, (r) => r.id === "n2", { title: "Renamed" });
    backend.deleteRows(TABLE, (r) => r.id === "n3");
    backend.updateRows(TABLE, (r) => r.id === "b0", { title: "New, renamed" });
    backend.updateRows(TABLE, (r) => r.id === "b1", { dismissed_at: "2026-12-02T00:00:00Z" });
    backend.insertRows(TABLE, [row("n3", "Three again")]);
    await eventually(() => seen === burst, "the burst");
    expect(updates).toBe(0);
    frame();
    stop();
    expect(updates).toBe(1);
    const news = Array.from({ length: burst - 5 }, (_, i) => `b${i}:New ${i}`)
      .reverse()
      .filter((t) => !t.startsWith("b1:"))
      .map((t) => (t.startsWith("b0:") ? "b0:New, renamed" : t));
    expect(titles()).toEqual(["n3:Three again", ...news, "n1:One", "n2:Renamed"]);
  });

  test("the store's own write reads the list with the changes that have arrived", async () => {
    storeSilently([row("n1", "One")]);
    await useNotificationsStore.getState().load();
    backend.insertRows(TABLE, [row("n2", "Two")]);
    await eventually(() => seen === 1, "the change");
    await useNotificationsStore.getState().markRead("n2");
    expect(titles()).toEqual(["n2:Two", "n1:One"]);
    expect(useNotificationsStore.getState().notifications[0]!.read).toBe(true);
  });
});

describe("applyChanges against each change applied alone", () => {
  type Row = { id: string; v: string; at?: number; label?: string };
  const upsert = (id: string, v: string, at?: number) => ({ gone: false, row: { id, v, ...(at === undefined ? {} : { at }) } });
  const drop = (id: string) => ({ gone: true, row: { id, v: "" } });
  const keepLabel = (held: Row, entry: Row): Row => ({ ...held, ...entry, label: held.label });
  // Equal starts are many: their order is a stable sort's.
  const byAt = (a: Row, b: Row) => (a.at ?? 0) - (b.at ?? 0);
  // As the store once did it: a change at a time, a new row first, or appended and sorted when ordered.
  function oneByOne(items: Row[], changes: { gone: boolean; row: Row }[], merge?: typeof keepLabel, order?: typeof byAt): Row[] {
    for (const { gone, row } of changes) {
      if (gone) items = items.filter((r) => r.id !== row.id);
      else {
        const i = items.findIndex((r) => r.id === row.id);
        if (i >= 0) items = items.map((r, j) => (j === i ? (merge ? merge(r, row) : row) : r));
        else items = order ? [...items, row] : [row, ...items];
      }
      if (order) items = [...items].sort(order);
    }
    return items;
  }
  const held: Row[] = [
    { id: "a", v: "1", at: 10, label: "A" },
    { id: "b", v: "1", at: 20, label: "B" },
    { id: "c", v: "1", at: 20, label: "C" },
    { id: "d", v: "1", at: 40, label: "D" },
  ];
  const cases = [
    { name: "inserts", changes: [upsert("x", "1", 15), upsert("y", "1", 5), upsert("z", "1", 50)] },
    { name: "updates of held rows", changes: [upsert("b", "2", 45), upsert("a", "2"), upsert("b", "3", 12)] },
    { name: "deletes", changes: [drop("a"), drop("d"), drop("nope")] },
    { name: "an insert updated, then deleted", changes: [upsert("x", "1", 30), upsert("x", "2", 1), drop("x"), upsert("y", "1", 20)] },
    { name: "a held row deleted and inserted again", changes: [drop("b"), upsert("c", "2"), upsert("b", "2", 20)] },
    {
      name: "an insert deleted and inserted again after others",
      changes: [upsert("x", "1"), upsert("y", "1"), drop("x"), upsert("x", "2", 25), upsert("y", "2", 0)],
    },
    { name: "everything deleted, then one back", changes: [drop("a"), drop("b"), drop("c"), drop("d"), upsert("c", "9", 1)] },
    { name: "rows moved onto others' starts", changes: [upsert("c", "2", 0), upsert("a", "2", 0), upsert("d", "2", 20), upsert("x", "1", 20)] },
    { name: "no changes", changes: [] },
  ];
  test.each(cases)("$name", ({ changes }) => {
    expect(applyChanges(held, changes)).toEqual(oneByOne(held, changes));
    expect(applyChanges(held, changes, keepLabel)).toEqual(oneByOne(held, changes, keepLabel));
    expect(applyChanges(held, changes, undefined, byAt)).toEqual(oneByOne(held, changes, undefined, byAt));
  });

  test("a long random mix", () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const changes = Array.from({ length: 600 }, (_, i) => (next() % 4 === 0 ? drop(`r${next() % 80}`) : upsert(`r${next() % 80}`, `${i}`, next() % 30)));
    const start = Array.from({ length: 50 }, (_, i) => ({ id: `r${i * 2}`, v: "0", at: i % 30, label: `L${i}` })).sort(byAt);
    expect(applyChanges(start, changes, keepLabel)).toEqual(oneByOne(start, changes, keepLabel));
    expect(applyChanges(start, changes, undefined, byAt)).toEqual(oneByOne(start, changes, undefined, byAt));
    expect(applyChanges(start, changes)).toEqual(oneByOne(start, changes));
  });
});
