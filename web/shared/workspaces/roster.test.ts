// @vitest-environment node
// The roster and the workspace row rules of meetings, against the fake backend.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { loadWorkspaceRoster } = await import("./roster");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const cy = backend.addUser("cy@example.com", PASSWORD);
const dee = backend.addUser("dee@example.com", PASSWORD);
const W = crypto.randomUUID();
backend.insertRows("profiles", [
  { id: ada.id, email: ada.email, full_name: "  Ada Lovelace " },
  { id: bob.id, email: bob.email, full_name: "   " },
  { id: cy.id, email: null, full_name: null },
]);
backend.insertRows("workspace_members", [
  { workspace_id: W, user_id: ada.id, role: "owner" },
  { workspace_id: W, user_id: bob.id, role: "member", billed_by_user_id: ada.id },
  { workspace_id: W, user_id: cy.id, role: "admin" },
]);

const as = async (email: string) => {
  await supabase.auth.signOut();
  expect((await supabase.auth.signInWithPassword({ email, password: PASSWORD })).error).toBeNull();
};
afterAll(() => supabase.auth.signOut());

describe("loadWorkspaceRoster", () => {
  beforeAll(() => as(bob.email));

  test('names fall back to the e-mail, then "Member"; payers come from the member rows', async () => {
    const roster = await loadWorkspaceRoster(W);
    expect(roster.map((m) => [m.user_id, m.role, m.name, m.billed_by_user_id])).toEqual([
      [ada.id, "owner", "Ada Lovelace", null],
      [bob.id, "member", bob.email, ada.id],
      [cy.id, "admin", "Member", null],
    ]);
  });

  test("a failed billing read means everyone pays for themselves", async () => {
    backend.injectFault({ path: "/rest/v1/workspace_members", status: 500, body: { message: "down" }, times: 1 });
    const roster = await loadWorkspaceRoster(W);
    expect(roster.map((m) => m.billed_by_user_id)).toEqual([null, null, null]);
  });

  test("someone outside the workspace gets the backend's refusal", async () => {
    await as(dee.email);
    await expect(loadWorkspaceRoster(W)).rejects.toThrow("not a member of this workspace");
    await as(bob.email);
  });
});

describe("a roster longer than one read", () => {
  const TEAM = 2500;
  const BIG = crypto.randomUUID();
  beforeAll(async () => {
    // Members named in order, every one past the owner covered by the owner: more covered seats than one read answers.
    const ids = Array.from({ length: TEAM }, (_, i) => (i === 0 ? ada.id : `m${String(i).padStart(4, "0")}`));
    backend.insertRows(
      "profiles",
      ids.slice(1).map((id, i) => ({ id, email: `${id}@example.com`, full_name: `Member ${i + 1}` })),
    );
    backend.insertRows(
      "workspace_members",
      ids.map((user_id, i) => ({ workspace_id: BIG, user_id, role: i === 0 ? "owner" : "member", billed_by_user_id: i === 0 ? null : ada.id })),
    );
    await as(ada.email);
  });

  test("every member comes, in the procedure's order, each covered seat with its payer", async () => {
    const roster = await loadWorkspaceRoster(BIG);
    expect(roster).toHaveLength(TEAM);
    expect(roster.at(-1)).toMatchObject({ name: `Member ${TEAM - 1}`, billed_by_user_id: ada.id });
    expect(roster.filter((m) => m.billed_by_user_id === ada.id)).toHaveLength(TEAM - 1);
    expect(roster.map((m) => m.name).slice(0, 3)).toEqual(["Ada Lovelace", "Member 1", "Member 2"]);
  });
});

describe("meetings in a workspace", () => {
  const shared = backend.insertRows("meetings", [{ owner_id: ada.id, workspace_id: W, title: "Shared", visibility: "workspace" }])[0]!.id as string;
  const hidden = backend.insertRows("meetings", [{ owner_id: ada.id, workspace_id: W, title: "Hidden", visibility: null }])[0]!.id as string;
  backend.insertRows("action_items", [
    { meeting_id: shared, title: "Shared item" },
    { meeting_id: hidden, title: "Hidden item" },
  ]);
  const titles = async (table: string) => ((await supabase.from(table).select("title")).data ?? []).map((r: { title: string }) => r.title).sort();

  test.each([
    ["bob@example.com", ["Shared"], ["Shared item"]],
    ["cy@example.com", ["Hidden", "Shared"], ["Hidden item", "Shared item"]],
    ["dee@example.com", [], []],
  ])("%s reads meetings %j and items %j", async (email, meetings, items) => {
    await as(email);
    expect(await titles("meetings")).toEqual(meetings);
    expect(await titles("action_items")).toEqual(items);
  });

  test("only the owner changes a meeting or its items", async () => {
    await as(bob.email);
    const meeting = await supabase.from("meetings").update({ visibility: "private" }).eq("id", shared).select("id");
    expect(meeting.data ?? []).toEqual([]);
    const item = await supabase.from("action_items").update({ state: "dismissed" }).eq("meeting_id", shared).select("id");
    expect(item.data ?? []).toEqual([]);
    expect(backend.rows("meetings").find((m) => m.id === shared)!.visibility).toBe("workspace");
    expect(backend.rows("action_items").find((r) => r.meeting_id === shared)!.state).toBe("pending");
    await as(ada.email);
    expect((await supabase.from("meetings").update({ visibility: "private" }).eq("id", shared).select("id")).data).toHaveLength(1);
  });
});
