// The team dashboard against the fake backend: the start screen, the tiles and
// cards, its error states, and only the active workspace's answer landing.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import type { WorkspaceOverview } from "../shared/workspaces/data";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useToastStore } = await import("../core/toast/store");
const { TeamDashboardPage } = await import("./Pages");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const lead = backend.addUser("lead@example.com", PASSWORD);
function workspace(name: string, ownerId: string, members: string[] = [], createdAt = "2026-01-01T00:00:00.000Z") {
  const [w] = backend.insertRows("workspaces", [{ name, owner_id: ownerId, created_at: createdAt }]);
  backend.insertRows("workspace_members", [
    { workspace_id: w!.id, user_id: ownerId, role: "owner" },
    ...members.map((user_id) => ({ workspace_id: w!.id, user_id, role: "member" })),
  ]);
  return w!.id as string;
}

const store = () => useWorkspaceStore.getState();
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const overviewRequests = () => backend.requestsTo("/rest/v1/rpc/workspace_manager_overview").length;
const realOverview = backend.procedures.get("workspace_manager_overview")!;

function answerOverview(overview: Partial<WorkspaceOverview>) {
  const base: WorkspaceOverview = {
    members: 2,
    meetings_this_week: 4,
    meetings_total: 9,
    meetings_shared: 5,
    meetings_private: 4,
    action_items_open: 7,
    action_items_overdue: 0,
    by_member: [],
    recent: [],
  };
  backend.procedures.set("workspace_manager_overview", () => ({ ...base, ...overview }));
}

const show = () => renderRoute(<TeamDashboardPage />, "/workspace");

beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  store().reset();
  // The client keeps its session in local storage too: only the workspace choices go.
  for (const key of Object.keys(localStorage)) if (key.startsWith("pendro.activeWorkspaceId")) localStorage.removeItem(key);
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
  backend.procedures.set("workspace_manager_overview", realOverview);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("without a workspace", () => {
  test("a loaded user with none is offered to start one; a cancelled or blank prompt does nothing", async () => {
    await store().load();
    show();
    await screen.findByRole("heading", { name: "Start a workspace" });
    const prompt = vi.spyOn(window, "prompt");
    for (const answer of [null, "   "]) {
      prompt.mockReturnValueOnce(answer);
      fireEvent.click(screen.getByRole("button", { name: "Create a workspace" }));
    }
    expect(prompt).toHaveBeenCalledWith("Name your workspace (your company or team name):");
    expect(backend.requestsTo("/rest/v1/rpc/create_workspace")).toHaveLength(0);

    prompt.mockReturnValueOnce("  Ada Labs ");
    fireEvent.click(screen.getByRole("button", { name: "Create a workspace" }));
    await screen.findByRole("heading", { name: "Ada Labs" });
    expect(toasts()).toContainEqual(["Workspace created", '"Ada Labs" is ready.']);
    await screen.findByText("Meetings this week");
    // Cleans up for the tests below: Ada's own workspace stays but isn't needed.
    backend.deleteRows("workspace_members", (m) => m.user_id === ada.id);
  });

  test("a refused store load shows the error, not the start screen; Retry loads", async () => {
    const own = workspace("Ada's own", ada.id);
    backend.injectFault({ path: "/rest/v1/workspace_members", status: 500, body: { message: "down" }, times: 1 });
    await store().load();
    show();
    await screen.findByText("Couldn't load your workspaces");
    expect(screen.queryByText("Start a workspace")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByRole("heading", { name: "Ada's own" });
    expect(store().activeWorkspaceId).toBe(own);
    backend.deleteRows("workspace_members", (m) => m.user_id === ada.id);
  });
});

describe("the overview", () => {
  let team: string;
  beforeAll(() => {
    team = workspace("Acme", lead.id, [ada.id]);
  });
  beforeEach(async () => {
    await store().load();
    expect(store().activeWorkspaceId).toBe(team);
  });

  test.each<[string, Partial<WorkspaceOverview>, string[], string[]]>([
    ["one member: person, the banner", { members: 1 }, ["1 person in this workspace.", "Invite your team to see the whole business here"], []],
    ["two members: people, no banner", { members: 2 }, ["2 people in this workspace."], ["Invite your team to see the whole business here"]],
    ["none overdue", { action_items_overdue: 0 }, ["none overdue", "9 all-time", "5 shared meetings", "4 private"], []],
    ["three overdue", { action_items_overdue: 3 }, ["3 overdue"], ["none overdue"]],
    ["one shared meeting", { meetings_shared: 1 }, ["1 shared meeting"], ["1 shared meetings"]],
    [
      "members' rows",
      {
        by_member: [
          { user_id: "u1", name: "Ada Lovelace", role: "owner", meetings: 1, last_active: null },
          { user_id: "u2", name: "bob", role: "member", meetings: 0, last_active: new Date().toISOString() },
        ],
      },
      ["AL", "Owner", "No recordings yet", "meeting", "B", "meetings", "Last active just now"],
      ["Member"],
    ],
    [
      "recent meetings",
      {
        recent: [
          { id: "m1", title: "  ", created_at: new Date().toISOString(), owner_name: "Lea Lead", visibility: "workspace" },
          { id: "m2", title: null, created_at: "nope", owner_name: "Ada", visibility: "private" },
        ],
      },
      ["Untitled meeting", "Recorded by Lea Lead", "Shared", "Private", "just now"],
      [],
    ],
    ["empty lists", { by_member: [], recent: [] }, ["No members yet.", "No meetings recorded in this workspace yet."], []],
  ])("%s", async (_, overview, shown, absent) => {
    answerOverview(overview);
    show();
    await screen.findByText("Meetings this week");
    for (const text of shown) expect(screen.getAllByText(text).length, text).toBeGreaterThan(0);
    for (const text of absent) expect(screen.queryByText(text), text).toBeNull();
    const overdueTile = screen.getByText("Open commitments").closest("[data-warning]");
    expect(overdueTile !== null).toBe((overview.action_items_overdue ?? 0) > 0);
  });

  test("a failed refresh shows the error card in place of the overview; Retry brings it back", async () => {
    answerOverview({ members: 2 });
    show();
    await screen.findByText("2 people in this workspace.");
    backend.injectFault({ path: "/rest/v1/rpc/workspace_manager_overview", status: 500, body: { message: "overview broke" }, times: 1 });
    fireEvent.click(screen.getByTitle("Refresh"));
    const card = await screen.findByRole("alert");
    expect(within(card).getByText("overview broke")).toBeTruthy();
    expect(screen.queryByText("2 people in this workspace.")).toBeNull();
    expect(screen.getByPlaceholderText("Ask anything about the business…")).toHaveProperty("disabled", true);
    fireEvent.click(within(card).getByRole("button", { name: "Retry" }));
    await screen.findByText("2 people in this workspace.");
  });

  test("the backend refuses a workspace the user isn't a member of; the page shows its error card", async () => {
    const notMine = workspace("Not Ada's", lead.id);
    act(() => store().setActive(notMine));
    show();
    const card = await screen.findByRole("alert");
    expect(card.textContent).toContain("not a member of this workspace");
    expect(screen.queryByText("Not Ada's")).toBeNull();
  });

  test("a slow answer for the previous team never replaces the current one", async () => {
    const second = workspace("Second", lead.id, [ada.id], "2026-02-01T00:00:00.000Z");
    await store().load(true);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    backend.injectFault({ path: "/rest/v1/rpc/workspace_manager_overview", until: held, times: 1 });
    const before = overviewRequests();
    show();
    await waitFor(() => expect(overviewRequests()).toBe(before + 1));
    backend.procedures.set("workspace_manager_overview", (ctx, args) => ({
      ...(realOverview(ctx, args) as object),
      members: args.p_workspace_id === second ? 7 : 1,
    }));
    act(() => store().setActive(second));
    await screen.findByText("7 people in this workspace.");
    release();
    await waitFor(() => expect(backend.requestsTo("/rest/v1/rpc/workspace_manager_overview").length).toBe(before + 2));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByText("7 people in this workspace.")).toBeTruthy();
    expect(screen.queryByText("1 person in this workspace.")).toBeNull();
    backend.deleteRows("workspace_members", (m) => m.workspace_id === second);
  });
});
