// The visibility control, with the workspace list set and as the store loads it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useToastStore } = await import("../core/toast/store");
const { useAuthStore } = await import("../core/auth/store");
const { MeetingReviewPage } = await import("./MeetingReviewPage");
const { meetingVisibilityOf } = await import("./MeetingVisibilityControl");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const TWO = [
  { id: "w1", name: "Ada", owner_id: "u1", my_role: "owner" as const, created_at: "2026-01-01" },
  { id: "w2", name: "Team", owner_id: "u2", my_role: "member" as const, created_at: "2026-01-02" },
];

beforeAll(async () => {
  const { data, error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
  useAuthStore.setState({ user: data.user });
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useMeetingsStore.getState().clear();
  useWorkspaceStore.setState({ workspaces: TWO, activeWorkspaceId: "w2", loaded: true });
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
});
afterEach(() => cleanup());

const meeting = (row: Record<string, unknown> = {}) =>
  backend.insertRows("meetings", [{ owner_id: ada.id, title: "Planning", status: "scheduled", ...row }])[0]!.id as string;
const open = async (id: string) => {
  act(() => useMeetingsStore.getState().upsertMeeting(backend.rows("meetings").find((m) => m.id === id) as never));
  renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
  await screen.findByTestId("meeting-review");
};
const pressed = () => screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent?.trim());

describe("meeting visibility", () => {
  test.each([
    [{ visibility: "workspace" }, "workspace"],
    [{ visibility: "private" }, "private"],
    [{ visibility: null }, "private"],
    [{ visibility: "odd" }, "private"],
    [null, "private"],
  ])("meetingVisibilityOf(%j) is %s", (row, shown) => expect(meetingVisibilityOf(row as never)).toBe(shown));

  test('the owner\'s switch to "Workspace" reaches the stored row and the store, so a reopened page shows it', async () => {
    const id = meeting({ visibility: null });
    await open(id);
    expect(pressed()).toContain("Private");
    fireEvent.click(screen.getByRole("button", { name: "Private" }));
    fireEvent.click(screen.getByRole("button", { name: "Workspace" }));
    await waitFor(() => expect(useToastStore.getState().toasts.map((t) => t.title)).toContain("Shared with your workspace"));
    expect(backend.rows("meetings").find((m) => m.id === id)!.visibility).toBe("workspace");
    expect(useMeetingsStore.getState().meetings.find((m) => m.id === id)!.visibility).toBe("workspace");
    const writes = backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length;
    cleanup();
    renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
    await screen.findByTestId("meeting-review");
    expect(pressed()).toContain("Workspace");
    fireEvent.click(screen.getByRole("button", { name: "Private" }));
    await waitFor(() => expect(backend.rows("meetings").find((m) => m.id === id)!.visibility).toBe("private"));
    expect(backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length).toBe(writes + 1);
  });

  test('a failure reverts with "Couldn\'t change visibility"', async () => {
    const id = meeting({ visibility: "private" });
    await open(id);
    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", status: 500, body: { message: "locked" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Workspace" }));
    await waitFor(() => expect(useToastStore.getState().toasts.map((t) => [t.title, t.description])).toContainEqual(["Couldn't change visibility", "locked"]));
    expect(pressed()).toContain("Private");
    expect(backend.rows("meetings").find((m) => m.id === id)!.visibility).toBe("private");
  });

  test("another's meeting shows the read-only label; one workspace shows nothing", async () => {
    const id = meeting({ visibility: "workspace" });
    backend.rows("meetings").find((m) => m.id === id)!.owner_id = bob.id;
    const row = { ...(backend.rows("meetings").find((m) => m.id === id) as object) };
    act(() => useMeetingsStore.getState().upsertMeeting(row as never));
    renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
    await screen.findByTestId("meeting-review");
    expect(screen.getByTitle("Shared with everyone in this workspace").textContent).toContain("Shared");
    expect(screen.queryByTestId("visibility-control")).toBeNull();
    cleanup();
    useWorkspaceStore.setState({ workspaces: TWO.slice(0, 1) });
    const own = meeting();
    await open(own);
    expect(screen.queryByTestId("visibility-control")).toBeNull();
    expect(screen.queryByText("Private")).toBeNull();
  });

  test("with two workspaces loaded by the store the control shows, and a switch to Workspace holds on reopening", async () => {
    const [own, team] = backend.insertRows("workspaces", [
      { name: "Ada's", owner_id: ada.id, created_at: "2026-01-01T00:00:00.000Z" },
      { name: "Crew", owner_id: bob.id, created_at: "2026-01-02T00:00:00.000Z" },
    ]);
    backend.insertRows("workspace_members", [
      { workspace_id: own!.id, user_id: ada.id, role: "owner" },
      { workspace_id: team!.id, user_id: ada.id, role: "member" },
    ]);
    useWorkspaceStore.getState().reset();
    await useWorkspaceStore.getState().load();
    expect(useWorkspaceStore.getState().workspaces).toHaveLength(2);
    const id = meeting({ visibility: "private", workspace_id: team!.id });
    await open(id);
    expect(screen.getByTestId("visibility-control")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Workspace" }));
    await waitFor(() => expect(backend.rows("meetings").find((m) => m.id === id)!.visibility).toBe("workspace"));
    cleanup();
    renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
    await screen.findByTestId("meeting-review");
    expect(pressed()).toContain("Workspace");
    backend.deleteRows("workspace_members", (m) => m.user_id === ada.id);
  });
});
