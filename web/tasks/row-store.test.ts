// @vitest-environment node
// A realtime change that arrives while the first load is still reading must
// survive that load's (older) answer.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useNotificationsStore } = await import("./notifications-store");
const { sameRows } = await import("./row-store");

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
