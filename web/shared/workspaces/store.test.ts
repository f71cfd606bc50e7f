// The workspace store: the personal workspace, the per-user active choice and its loads.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";
import type { WorkspaceSummary } from "./data";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { ACTIVE_WORKSPACE_KEY, activeWorkspaceKey, pickPersonalWorkspace, useWorkspaceStore } = await import("./store");

const PASSWORD = "long enough";
const store = () => useWorkspaceStore.getState();
const listReads = () => backend.requestsTo("/rest/v1/workspace_members").length;

let users = 0;
const newUser = () => backend.addUser(`user${++users}@example.com`, PASSWORD);
async function signIn(user: { email: string }) {
  const { error } = await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  expect(error).toBeNull();
}
function workspaceOf(ownerId: string, name: string, createdAt: string, members: string[] = []) {
  const [w] = backend.insertRows("workspaces", [{ name, owner_id: ownerId, created_at: createdAt }]);
  backend.insertRows("workspace_members", [
    { workspace_id: w!.id, user_id: ownerId, role: "owner" },
    ...members.map((user_id) => ({ workspace_id: w!.id, user_id, role: "member" })),
  ]);
  return w!.id as string;
}

beforeEach(() => {
  store().reset();
  localStorage.clear();
  backend.clearFaults();
});
afterEach(() => supabase.auth.signOut());

describe("pickPersonalWorkspace", () => {
  const w = (id: string, my_role: WorkspaceSummary["my_role"], created_at?: string): WorkspaceSummary => ({
    id,
    name: id,
    owner_id: "u",
    my_role,
    ...(created_at ? { created_at } : {}),
  });
  test.each<[string, WorkspaceSummary[], string | null]>([
    ["the older owned one listed second", [w("new", "owner", "2026-02-01T00:00:00Z"), w("old", "owner", "2026-01-01T00:00:00Z")], "old"],
    ["equal times keep list order", [w("a", "owner", "2026-01-01T00:00:00Z"), w("b", "owner", "2026-01-01T00:00:00Z")], "a"],
    ["an owned one without a time loses to one with", [w("none", "owner"), w("timed", "owner", "2026-05-01T00:00:00Z")], "timed"],
    ["none timed: the first owned", [w("m", "member", "2025-01-01T00:00:00Z"), w("x", "owner"), w("y", "owner")], "x"],
    ["compared as text, not by the locale", [w("lower", "owner", "2026-01-01t"), w("upper", "owner", "2026-01-01T")], "upper"],
    ["no owned workspace: the first listed", [w("t1", "member"), w("t2", "admin")], "t1"],
    ["an empty list", [], null],
  ])("%s", (_, list, id) => {
    expect(pickPersonalWorkspace(list)).toBe(id);
  });
});

describe("load and the active workspace", () => {
  test("a stored id the user has left gives way to the personal workspace, which is written; the bare key goes", async () => {
    const user = newUser();
    const personal = workspaceOf(user.id, "Me", "2026-01-01T00:00:00.000Z");
    await signIn(user);
    localStorage.setItem(activeWorkspaceKey(user.id), "left-long-ago");
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, "old-bare");
    await store().load();
    expect(store()).toMatchObject({ activeWorkspaceId: personal, loaded: true, currentUserId: user.id, loadError: null });
    expect(localStorage.getItem(activeWorkspaceKey(user.id))).toBe(personal);
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });

  test("no workspaces: no active id, lens me, no teams, setLens inert, no key written", async () => {
    const user = newUser();
    await signIn(user);
    await store().load();
    expect(store().activeWorkspaceId).toBeNull();
    expect(store().lens()).toBe("me");
    expect(store().teams()).toEqual([]);
    store().setLens("team");
    store().setLens("me");
    expect(store().activeWorkspaceId).toBeNull();
    expect(localStorage.getItem(activeWorkspaceKey(user.id))).toBeNull();
  });

  test("lenses: team picks the first team even while the second is active; me the personal one", async () => {
    const user = newUser();
    const other = newUser();
    const personal = workspaceOf(user.id, "Me", "2026-01-01T00:00:00.000Z");
    const first = workspaceOf(other.id, "First", "2026-01-02T00:00:00.000Z", [user.id]);
    const second = workspaceOf(other.id, "Second", "2026-01-03T00:00:00.000Z", [user.id]);
    await signIn(user);
    await store().load();
    expect(
      store()
        .teams()
        .map((t) => t.id),
    ).toEqual([first, second]);
    store().setActive(second);
    expect(store().lens()).toBe("team");
    store().setLens("team");
    expect(store().activeWorkspaceId).toBe(first);
    expect(localStorage.getItem(activeWorkspaceKey(user.id))).toBe(first);
    store().setLens("me");
    expect(store().activeWorkspaceId).toBe(personal);
    expect(store().lens()).toBe("me");
  });

  test("setActive before any load changes the state and writes nothing", () => {
    store().setActive("w-x");
    expect(store().activeWorkspaceId).toBe("w-x");
    expect(localStorage.length).toBe(0);
  });

  test("a load without force sends no second request; a forced one does", async () => {
    const user = newUser();
    workspaceOf(user.id, "Me", "2026-01-01T00:00:00.000Z");
    await signIn(user);
    await store().load();
    const after = listReads();
    await store().load();
    expect(listReads()).toBe(after);
    await store().load(true);
    expect(listReads()).toBe(after + 1);
  });

  test("a refused list keeps its error and shows no workspaces; the next plain load tries again", async () => {
    const user = newUser();
    const personal = workspaceOf(user.id, "Me", "2026-01-01T00:00:00.000Z");
    await signIn(user);
    backend.injectFault({ path: "/rest/v1/workspace_members", status: 500, body: { message: "database down" }, times: 1 });
    await store().load();
    expect(store()).toMatchObject({ workspaces: [], activeWorkspaceId: null, loaded: true, currentUserId: user.id, loadError: "database down" });
    await store().load();
    expect(store()).toMatchObject({ activeWorkspaceId: personal, loadError: null });
  });

  test("users A, B, A in one window keep their own workspaces and choices", async () => {
    const a = newUser();
    const b = newUser();
    const aPersonal = workspaceOf(a.id, "A's", "2026-01-01T00:00:00.000Z");
    const aTeam = workspaceOf(b.id, "Shared team", "2026-01-02T00:00:00.000Z", [a.id]);
    const bPersonal = workspaceOf(b.id, "B's", "2025-12-01T00:00:00.000Z");
    await signIn(a);
    await store().load();
    expect(store().activeWorkspaceId).toBe(aPersonal);
    store().setActive(aTeam);

    // A slow list for A is still in flight when B signs in: it must not land.
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/workspace_members", until: new Promise<void>((r) => (release = r)), times: 1 });
    const slowA = store().load(true);
    await new Promise((r) => setTimeout(r, 20));
    await supabase.auth.signOut();
    store().reset();
    await signIn(b);
    await store().load(true);
    release();
    await slowA;
    expect(store().currentUserId).toBe(b.id);
    expect(
      store()
        .workspaces.map((w) => w.name)
        .sort(),
    ).toEqual(["B's", "Shared team"]);
    expect(store().activeWorkspaceId).toBe(bPersonal);

    await supabase.auth.signOut();
    store().reset();
    await signIn(a);
    await store().load(true);
    expect(
      store()
        .workspaces.map((w) => w.id)
        .sort(),
    ).toEqual([aPersonal, aTeam].sort());
    expect(store().activeWorkspaceId).toBe(aTeam);
  });
});

describe("createTeam", () => {
  test("creates, reloads, makes the team active and merges the brain", async () => {
    const user = newUser();
    const personal = workspaceOf(user.id, "Me", "2026-01-01T00:00:00.000Z");
    await signIn(user);
    await store().load();
    expect(store().activeWorkspaceId).toBe(personal);
    const created = await store().createTeam(" Acme Sales ");
    expect(created).toMatchObject({ name: "Acme Sales", owner_id: user.id, my_role: "owner" });
    expect(store().activeWorkspaceId).toBe(created.id);
    expect(store().active()?.name).toBe("Acme Sales");
    expect(store().personalWorkspaceId()).toBe(personal);
    expect(localStorage.getItem(activeWorkspaceKey(user.id))).toBe(created.id);
    await expect.poll(() => backend.rows("workspace_brain_merges").some((m) => m.workspace_id === created.id)).toBe(true);
  });

  test("a blank name throws and changes nothing", async () => {
    await expect(store().createTeam("  ")).rejects.toThrow(new Error("Workspace name can't be empty."));
    expect(store().activeWorkspaceId).toBeNull();
  });
});
