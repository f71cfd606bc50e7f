// The dashboard's and the tasks page's reads of `action_items` against the
// fake backend: only what the row rule lets the user see, writes by id only
// on the user's own meetings, and the reload after a failed write.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, useFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await useFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { writeActionItemState } = await import("./action-items");
const { TasksPage } = await import("./TasksPage");
const { DashboardPage } = await import("./dashboard");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

const meeting = (owner: string, title: string) => backend.insertRows("meetings", [{ owner_id: owner, title, status: "completed" }])[0]!.id as string;
const items = (meetingId: string, rows: Record<string, unknown>[]) =>
  backend.insertRows("action_items", rows.map((r) => ({ meeting_id: meetingId, ...r }))).map((r) => r.id as string);
const stored = (id: string) => backend.rows("action_items").find((r) => r.id === id)!;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const reads = () => backend.requestsTo("/rest/v1/action_items").filter((r) => r.method === "GET").length;

beforeEach(async () => {
  backend.tables.set("action_items", []);
  backend.tables.set("meetings", []);
  useToastStore.setState({ toasts: [] });
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: ada.id } as never });
});
afterEach(() => {
  cleanup();
  backend.clearFaults();
});

describe("another user's action items", () => {
  test("never reach the tasks page or the dashboard, and their ids can't be changed", async () => {
    const [own] = items(meeting(ada.id, "Ada's sync"), [{ title: "Ada's item", state: "pending" }]);
    const [theirs] = items(meeting(bob.id, "Bob's sync"), [{ title: "Bob's item", state: "pending" }]);

    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("Ada's item");
    expect(screen.queryByText("Bob's item")).toBeNull();
    cleanup();

    renderRoute(<DashboardPage />, "/");
    const card = await screen.findByTestId("open-action-items");
    await within(card).findByText("Ada's item");
    expect(within(card).queryByText("Bob's item")).toBeNull();

    expect(await writeActionItemState(theirs!, { state: "dismissed" })).toBeTruthy();
    expect(stored(theirs!).state).toBe("pending");
    expect(await writeActionItemState(own!, { state: "accepted" })).toBeNull();
    expect(stored(own!).state).toBe("accepted");
  });
});

describe("the tasks page's writes", () => {
  test("a failed write reloads only once the page's other writes are answered", async () => {
    const [first, second] = items(meeting(ada.id, "Sync"), [
      { title: "First item", state: "pending" },
      { title: "Second item", state: "pending" },
    ]);
    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("First item");
    const readsBefore = reads();
    let release!: () => void;
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", until: new Promise<void>((r) => (release = r)), times: 1 });
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 500, body: { message: "write refused" }, times: 1 });

    const row = (title: string) => screen.getByText(title).closest("[data-testid=task-row]") as HTMLElement;
    fireEvent.click(within(row("First item")).getByRole("button", { name: "Accept" }));
    // Held: made on arrival, answered only on release.
    await eventually(() => stored(first!).state === "accepted", "the first write's arrival");
    fireEvent.click(within(row("Second item")).getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't update task", "write refused"]));
    await new Promise((r) => setTimeout(r, 100));
    expect(reads()).toBe(readsBefore);

    release();
    await eventually(() => reads() === readsBefore + 1, "the reload");
    // The reload shows what is stored: the first accepted, the second still pending.
    await waitFor(() => expect(within(row("Second item")).queryByRole("button", { name: "Skip" })).not.toBeNull());
    expect(stored(first!).state).toBe("accepted");
    expect(stored(second!).state).toBe("pending");
    expect(within(row("First item")).queryByRole("button", { name: "Accept" })).toBeNull();
  });
});
