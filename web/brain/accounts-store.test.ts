// @vitest-environment node
// The accounts store against the fake backend: the workspace filter, loads
// that must not land, find-or-create by name, the writes that report back,
// and the table's rule keeping other owners' accounts out of reach.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useAccountsStore } = await import("./accounts-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const WS = "11111111-1111-4111-8111-111111111111";
const store = () => useAccountsStore.getState();
const names = () => store().accounts.map((a) => a.name);
const accountReads = () => backend.requests.filter((r) => r.method === "GET" && r.path === "/rest/v1/accounts");
const accountWrites = () => backend.requests.filter((r) => r.method !== "GET" && r.path === "/rest/v1/accounts");
const seed = (name: string, row: Record<string, unknown> = {}) => backend.insertRows("accounts", [{ owner_id: ada.id, name, ...row }])[0]!;

function holdNextRead(): () => void {
  let release!: () => void;
  backend.injectFault({ method: "GET", path: "/rest/v1/accounts", until: new Promise<void>((r) => (release = r)), times: 1 });
  return release;
}

beforeEach(() => {
  backend.tables.set("accounts", []);
  backend.tables.set("meetings", []);
  backend.clearFaults();
  backend.requests.length = 0;
  store().clear();
  useWorkspaceStore.setState({ activeWorkspaceId: null });
});

describe("load", () => {
  test("newest update first, the workspace filter only while a workspace is active, never another owner's", async () => {
    seed("Old", { updated_at: "2026-01-01T00:00:00Z", workspace_id: WS });
    seed("New", { updated_at: "2026-02-01T00:00:00Z", workspace_id: WS });
    seed("Elsewhere", { updated_at: "2026-03-01T00:00:00Z" });
    backend.insertRows("accounts", [{ owner_id: bob.id, name: "Bob's", workspace_id: WS }]);

    await store().load();
    expect(names()).toEqual(["Elsewhere", "New", "Old"]);
    expect(accountReads()[0]!.query.has("workspace_id")).toBe(false);

    useWorkspaceStore.setState({ activeWorkspaceId: WS });
    await store().load();
    expect(names()).toEqual(["New", "Old"]);
    expect(accountReads()[1]!.query.get("workspace_id")).toBe(`eq.${WS}`);
    expect(store().isLoading).toBe(false);
  });

  test("a failed load keeps the list and says why", async () => {
    seed("Kept");
    await store().load();
    backend.injectFault({ method: "GET", path: "/rest/v1/accounts", status: 500, body: { code: "XX000", message: "down" }, times: 1 });
    await store().load();
    expect(names()).toEqual(["Kept"]);
    expect(store().lastError).toBe("down");
  });

  test.each([
    ["a newer load answered first", () => store().load()],
    ["a sign-out's clear", async () => store().clear()],
  ])("an older load answering after %s changes nothing", async (_, after) => {
    seed("Before");
    const release = holdNextRead();
    const older = store().load();
    await new Promise((r) => setTimeout(r, 20));
    backend.tables.set("accounts", []);
    seed("After");
    await after();
    const expected = names();
    release();
    await older;
    expect(names()).toEqual(expected);
    expect(names()).not.toContain("Before");
  });
});

describe("upsertByName", () => {
  test('" acme " with "Acme" held returns it without a request', async () => {
    seed("Acme");
    await store().load();
    backend.requests.length = 0;
    const found = await store().upsertByName(" acme ");
    expect(found.name).toBe("Acme");
    expect(backend.requests.filter((r) => r.path.startsWith("/rest/"))).toHaveLength(0);
  });

  test('"Acme" with an empty list sends one upsert on owner_id,name and puts the row first', async () => {
    const other = seed("Zeta");
    useAccountsStore.setState({ accounts: [] });
    const made = await store().upsertByName("Acme");
    const writes = accountWrites();
    expect(writes).toHaveLength(1);
    expect(writes[0]!.query.get("on_conflict")).toBe("owner_id,name");
    expect(writes[0]!.headers.get("prefer")).toContain("resolution=merge-duplicates");
    expect(JSON.parse(writes[0]!.body)).toEqual({ owner_id: ada.id, name: "Acme" });
    expect(made).toMatchObject({ name: "Acme", owner_id: ada.id });
    useAccountsStore.setState({ accounts: [other as never] });
    // Asked again, the conflict target lands on the same row, which moves to the top once.
    await store().upsertByName("Acme ");
    expect(names()).toEqual(["Acme", "Zeta"]);
    expect(backend.rows("accounts").filter((a) => a.name === "Acme")).toHaveLength(1);
  });

  test.each(["", "   "])('blanks %j fail with "Account name required"', async (blank) => {
    await expect(store().upsertByName(blank)).rejects.toThrow("Account name required");
    expect(accountWrites()).toHaveLength(0);
  });

  test('signed out, it fails with "Not signed in"', async () => {
    await supabase.auth.signOut();
    try {
      await expect(store().upsertByName("Acme")).rejects.toThrow("Not signed in");
    } finally {
      await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
    }
  });

  test("the backend's refusal is the failure's message", async () => {
    backend.injectFault({ method: "POST", path: "/rest/v1/accounts", status: 500, body: { code: "XX000", message: "no room" }, times: 1 });
    await expect(store().upsertByName("Acme")).rejects.toThrow("no room");
    expect(names()).toEqual([]);
  });
});

describe("the writes that report back", () => {
  test("updateNotes writes the notes and replaces the row; a failure keeps the row, sets lastError and answers false", async () => {
    const acme = seed("Acme", { notes: "old", updated_at: "2026-01-01T00:00:00.000Z" });
    await store().load();
    expect(await store().updateNotes(acme.id as string, "new notes")).toBe(true);
    expect(store().accounts[0]!.notes).toBe("new notes");
    expect(backend.rows("accounts")[0]!.notes).toBe("new notes");
    // The write's time is the backend's, read back with the row.
    expect(store().accounts[0]!.updated_at).not.toBe("2026-01-01T00:00:00.000Z");
    expect(store().accounts[0]!.updated_at).toBe(backend.rows("accounts")[0]!.updated_at);

    backend.injectFault({ method: "PATCH", path: "/rest/v1/accounts", status: 500, body: { message: "" }, times: 1 });
    expect(await store().updateNotes(acme.id as string, "lost")).toBe(false);
    expect(store().lastError).toBe("Couldn't save notes");
    expect(store().accounts[0]!.notes).toBe("new notes");
  });

  test("resolveQuestion marks the question in the row's current list, keeping one the backend added after the load", async () => {
    const acme = seed("Acme", { open_questions: [{ id: "q1", question: "Budget?" }] });
    await store().load();
    backend.updateRows("accounts", (a) => a.id === acme.id, {
      open_questions: [
        { id: "q1", question: "Budget?" },
        { id: "q2", question: "Timeline?" },
      ],
    });
    expect(await store().resolveQuestion(acme.id as string, "q1")).toBe(true);
    const stored = backend.rows("accounts")[0]!.open_questions as { id: string; resolved_at?: string }[];
    expect(stored.map((q) => q.id)).toEqual(["q1", "q2"]);
    expect(stored[0]!.resolved_at).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(stored[1]!.resolved_at).toBeUndefined();
    expect(store().accounts[0]!.open_questions).toEqual(stored);
  });

  test("a question no longer there, or an account not held, writes nothing", async () => {
    const acme = seed("Acme", { open_questions: [{ id: "q1", question: "Budget?" }] });
    await store().load();
    backend.updateRows("accounts", (a) => a.id === acme.id, { open_questions: [] });
    await store().resolveQuestion(acme.id as string, "q1");
    await store().resolveQuestion("not-held", "q1");
    expect(accountWrites()).toHaveLength(0);
  });

  test("a failed resolve says why and answers false", async () => {
    const acme = seed("Acme", { open_questions: [{ id: "q1", question: "Budget?" }] });
    await store().load();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/accounts", status: 500, body: { message: "locked" }, times: 1 });
    expect(await store().resolveQuestion(acme.id as string, "q1")).toBe(false);
    expect(store().lastError).toBe("locked");
  });

  test("remove deletes the row and untags the owner's meetings; a failure keeps the list", async () => {
    const acme = seed("Acme");
    const beta = seed("Beta");
    backend.insertRows("meetings", [
      { id: "m1", owner_id: ada.id, account_id: acme.id },
      { id: "m2", owner_id: ada.id, account_id: beta.id },
    ]);
    await store().load();
    expect(await store().remove(acme.id as string)).toBe(true);
    expect(names()).toEqual(["Beta"]);
    expect(backend.rows("meetings").map((m) => m.account_id)).toEqual([null, beta.id]);

    backend.injectFault({ method: "DELETE", path: "/rest/v1/accounts", status: 500, body: { message: "busy" }, times: 1 });
    expect(await store().remove(beta.id as string)).toBe(false);
    expect(store().lastError).toBe("busy");
    expect(names()).toEqual(["Beta"]);
  });
});

describe("another owner's accounts", () => {
  test("stay unreadable and undeletable, and an upsert naming another owner is refused", async () => {
    const bobs = backend.insertRows("accounts", [{ owner_id: bob.id, name: "Initech" }])[0]!;
    backend.insertRows("meetings", [{ id: "mb", owner_id: bob.id, account_id: bobs.id }]);
    await store().load();
    expect(names()).toEqual([]);

    // The store reports a delete that reached nothing as a failure.
    useAccountsStore.setState({ accounts: [bobs as never] });
    expect(await store().remove(bobs.id as string)).toBe(false);
    expect(backend.rows("accounts")).toHaveLength(1);
    expect(backend.rows("meetings")[0]!.account_id).toBe(bobs.id);

    const { error } = await supabase.from("accounts").upsert({ owner_id: bob.id, name: "Initech" }, { onConflict: "owner_id,name" }).select("*").single();
    expect(error?.code).toBe("42501");
    const insert = await supabase.from("accounts").insert({ owner_id: bob.id, name: "Sneaky" });
    expect(insert.error?.code).toBe("42501");
    expect(backend.rows("accounts").map((a) => a.name)).toEqual(["Initech"]);
  });
});
