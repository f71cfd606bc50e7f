// A realtime change that arrives while the first load is still reading must
// survive that load's (older) answer.
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { User } from "@supabase/supabase-js";

const backend = vi.hoisted(() => ({
  answer: null as null | ((rows: unknown[]) => void),
  onChange: null as null | ((kind: "upsert" | "delete", row: unknown) => void),
}));

vi.mock("../core/backend/client", () => {
  // Every query builder call chains; awaiting it waits for the test's answer.
  const query: object = new Proxy(
    {},
    {
      get: (_target, key) =>
        key === "then"
          ? (resolve: (value: unknown) => void) => {
              backend.answer = (rows) => resolve({ data: rows, error: null });
            }
          : () => query,
    },
  );
  return { supabase: { from: () => query, removeChannel: () => Promise.resolve() } };
});

vi.mock("./realtime", async (original) => ({
  ...(await original<typeof import("./realtime")>()),
  followRows: (_name: string, _table: string, _filter: string, onChange: (kind: "upsert" | "delete", row: unknown) => void) => {
    backend.onChange = onChange;
    return {};
  },
}));

const { useAuthStore } = await import("../core/auth/store");
const { useNotificationsStore } = await import("./stores");

const row = (id: string, title: string, dismissed_at: string | null = null) => ({ id, user_id: "u1", type: "sync", title, description: null, urgent: false, action_label: null, action_href: null, read_at: null, dismissed_at, created_at: "2026-12-01T00:00:00Z" });
const titles = () => useNotificationsStore.getState().notifications.map((r) => `${r.id}:${r.title}`);

describe("a load racing realtime changes", () => {
  beforeEach(() => {
    useAuthStore.setState({ user: { id: "u1" } as User });
    useNotificationsStore.getState().clear();
    useNotificationsStore.getState().subscribe();
  });

  test.each([
    { name: "an insert", changes: [["upsert", row("n2", "New")]], answered: [row("n1", "Old")], expected: ["n2:New", "n1:Old"] },
    { name: "an update of an answered row", changes: [["upsert", row("n1", "Renamed")]], answered: [row("n1", "Old")], expected: ["n1:Renamed"] },
    { name: "a dismissal", changes: [["upsert", row("n1", "Old", "2026-12-02T00:00:00Z")]], answered: [row("n1", "Old")], expected: [] },
    { name: "a delete", changes: [["delete", row("n1", "")]], answered: [row("n1", "Old"), row("n3", "Kept")], expected: ["n3:Kept"] },
    { name: "an insert the answer already holds", changes: [["upsert", row("n2", "New")]], answered: [row("n2", "New")], expected: ["n2:New"] },
  ] as const)("$name during the read is kept", async ({ changes, answered, expected }) => {
    const load = useNotificationsStore.getState().load();
    await vi.waitFor(() => expect(backend.answer).not.toBeNull());
    for (const [kind, r] of changes) backend.onChange!(kind, r);
    backend.answer!([...answered]);
    backend.answer = null;
    await load;
    expect(titles()).toEqual(expected);
  });

  test("changes before the load started are not replayed over its answer", async () => {
    backend.onChange!("upsert", row("n9", "Gone by now"));
    const load = useNotificationsStore.getState().load();
    await vi.waitFor(() => expect(backend.answer).not.toBeNull());
    backend.answer!([row("n1", "Old")]);
    backend.answer = null;
    await load;
    expect(titles()).toEqual(["n1:Old"]);
  });
});
