// The dashboard's and the tasks page's reads of `action_items` against the
// fake backend: only what the row rule lets the user see, writes by id only
// on the user's own meetings, and the reload after a failed write; the
// user's own tasks beside them (listed, counted, checked off, edited, added,
// deleted, highlighted).
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import type { Task } from "./tasks-store";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { writeActionItemState } = await import("../shared/tasks/action-items");
const { TasksPage } = await import("./TasksPage");
const { useTasksStore } = await import("./tasks-store");
const { groupTasksPage, taskCounts } = await import("./own-tasks");
const { DashboardPage } = await import("./Dashboard");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

const meeting = (owner: string, title: string) => backend.insertRows("meetings", [{ owner_id: owner, title, status: "completed" }])[0]!.id as string;
const items = (meetingId: string, rows: Record<string, unknown>[]) =>
  backend
    .insertRows(
      "action_items",
      rows.map((r) => ({ meeting_id: meetingId, ...r })),
    )
    .map((r) => r.id as string);
const stored = (id: string) => backend.rows("action_items").find((r) => r.id === id)!;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const reads = () => backend.requestsTo("/rest/v1/action_items").filter((r) => r.method === "GET").length;

beforeEach(async () => {
  backend.tables.set("action_items", []);
  backend.tables.set("meetings", []);
  backend.tables.set("tasks", []);
  useTasksStore.getState().clear();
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

describe("the user's own tasks", () => {
  const task = (row: Record<string, unknown>) =>
    backend.insertRows("tasks", [{ owner_id: ada.id, priority: "medium", state: "open", ...row }])[0]!.id as string;
  const storedTask = (id: string) => backend.rows("tasks").find((r) => r.id === id);
  const ownRow = (title: string) => screen.getByText(title).closest("[data-testid=own-task-row]") as HTMLElement;
  const group = (title: string) => screen.getByText(title).closest("[data-group]")!.getAttribute("data-group");
  const counters = () => screen.getAllByText(/^(Open|Today|Overdue|Dismissed)$/, { selector: "div" }).map((label) => label.parentElement!.textContent);
  const inDays = (days: number, hour = 12) => {
    const d = new Date();
    d.setDate(d.getDate() + days);
    d.setHours(hour, 0, 0, 0);
    return d.toISOString();
  };

  test("tasks from Ask and from a meeting's follow-ups are listed and counted; one an action item stands for is shown once; others' never", async () => {
    const sync = meeting(ada.id, "Acme sync");
    const [accepted] = items(sync, [{ title: "Send the deck", state: "accepted" }]);
    // As Ask's "Create task" writes it: no source meeting.
    task({ title: "Book the venue", due_at: inDays(-2), due_is_date_only: true });
    task({ title: "Draft the proposal", source_meeting_id: sync });
    task({ title: "Send the deck", source_meeting_id: sync, source_action_item_id: accepted });
    task({ owner_id: bob.id, title: "Bob's errand" });

    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("Book the venue");
    expect(within(ownRow("Book the venue")).getByTestId("task-source").textContent).toBe("You added this");
    expect(group("Book the venue")).toBe("Overdue");
    expect(within(ownRow("Draft the proposal")).getByRole("button", { name: "Acme sync" })).toBeTruthy();
    expect(screen.getAllByText("Send the deck")).toHaveLength(1);
    expect(screen.getByText("Send the deck").closest("[data-testid=task-row]")).not.toBeNull();
    expect(screen.queryByText("Bob's errand")).toBeNull();
    // The action items' counts are count reads of their own.
    await waitFor(() =>
      expect(counters()).toEqual(["Open3across all meetings", "Today0due within today", "Overdue1past due · act first", "Dismissed0opted not to do"]),
    );
  });

  test("checking one off is stored and still shown checked after a reload; unchecking opens it again", async () => {
    const id = task({ title: "Book the venue" });
    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("Book the venue");
    const done = () => within(ownRow("Book the venue")).getByRole("checkbox", { name: "Done Book the venue" });
    expect(done().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(done());
    await eventually(() => storedTask(id)?.state === "done", "the stored state");
    expect(storedTask(id)!.completed_at).toEqual(expect.any(String));

    cleanup();
    useTasksStore.getState().clear();
    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("Book the venue");
    expect([done().getAttribute("aria-checked"), group("Book the venue")]).toEqual(["true", "Done"]);
    fireEvent.click(done());
    await eventually(() => storedTask(id)?.state === "open" && storedTask(id)?.completed_at === null, "the task open again");
  });

  test('"Add task" adds one at the top of the list; Enter does too; a blank title adds nothing', async () => {
    renderRoute(<TasksPage />, "/tasks");
    expect(await screen.findByText("No tasks yet")).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Add task" }) as HTMLInputElement;
    const add = screen.getByRole("button", { name: "Add task" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "   " } });
    expect(add.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Call the bank " } });
    fireEvent.click(add);
    await screen.findByText("Call the bank");
    fireEvent.change(field, { target: { value: "Renew the lease" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText("Renew the lease");
    expect(field.value).toBe("");
    expect(backend.rows("tasks").map((r) => [r.owner_id, r.title, r.state])).toEqual([
      [ada.id, "Call the bank", "open"],
      [ada.id, "Renew the lease", "open"],
    ]);
    expect(within(ownRow("Call the bank")).getByTestId("task-source").textContent).toBe("You added this");
  });

  test("edit changes the title, due day and priority in one write, and gives focus back to Edit; delete removes it", async () => {
    const id = task({ title: "Book the venue" });
    renderRoute(<TasksPage />, "/tasks");
    await screen.findByText("Book the venue");
    const edit = () => within(ownRow("Book the venue")).getByRole("button", { name: "Edit Book the venue" });
    // Escape leaves the editor with focus back on the button that opened it.
    fireEvent.click(edit());
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Title" }), { key: "Escape" });
    expect(document.activeElement).toBe(edit());
    fireEvent.click(edit());
    fireEvent.change(screen.getByRole("textbox", { name: "Title" }), { target: { value: "Book the big venue" } });
    fireEvent.click(screen.getByRole("button", { name: "Set due date" }));
    fireEvent.click(screen.getByRole("button", { name: "Tomorrow" }));
    fireEvent.click(within(screen.getByRole("group", { name: "Priority" })).getByRole("button", { name: /high/ }));
    const patches = () => backend.requestsTo("/rest/v1/tasks").filter((r) => r.method === "PATCH").length;
    const before = patches();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await eventually(() => storedTask(id)?.title === "Book the big venue", "the edit stored");
    expect(patches()).toBe(before + 1);
    expect(storedTask(id)).toMatchObject({ priority: "high", due_is_date_only: true });
    expect(new Date(storedTask(id)!.due_at as string).getDate()).toBe(new Date(inDays(1)).getDate());
    expect(group("Book the big venue")).toBe("Tomorrow");
    expect(document.activeElement).toBe(within(ownRow("Book the big venue")).getByRole("button", { name: "Edit Book the big venue" }));

    fireEvent.click(within(ownRow("Book the big venue")).getByRole("button", { name: "Delete Book the big venue" }));
    expect(screen.queryByText("Book the big venue")).toBeNull();
    await eventually(() => storedTask(id) === undefined, "the row deleted");
  });

  test("?highlight= a task's id scrolls to its row and flashes it", async () => {
    const scrolled: (string | undefined)[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push((this as HTMLElement).dataset.highlightId);
    };
    task({ title: "Other task" });
    const id = task({ title: "Book the venue" });
    renderRoute(<TasksPage />, `/tasks?highlight=${id}`, "/tasks");
    await screen.findByText("Book the venue");
    await waitFor(() => expect(scrolled).toEqual([id]));
    expect(ownRow("Book the venue").classList.contains("pendro-highlight-active")).toBe(true);
  });

  test.each([
    ["open, due yesterday (timed)", { status: "open", dueAt: -1 }, "Overdue", { open: 1, today: 0, overdue: 1, dismissed: 0 }],
    ["open, due today (date only)", { status: "open", dueAt: 0, dueIsDateOnly: true }, "Today", { open: 1, today: 1, overdue: 0, dismissed: 0 }],
    ["open, due in 3 days", { status: "open", dueAt: 3 }, "This week", { open: 1, today: 0, overdue: 0, dismissed: 0 }],
    ["open, no due date", { status: "open" }, "No due date", { open: 1, today: 0, overdue: 0, dismissed: 0 }],
    ["done, due yesterday", { status: "done", dueAt: -1 }, "Done", { open: 0, today: 0, overdue: 0, dismissed: 0 }],
    ["dismissed elsewhere", { status: "dismissed" }, null, { open: 0, today: 0, overdue: 0, dismissed: 1 }],
  ] as const)("a task %s: its group under Open and what it counts", (_, given, groupName, counts) => {
    const { dueAt, ...fields } = given as Partial<Pick<Task, "status" | "dueIsDateOnly">> & { dueAt?: number };
    const now = new Date();
    const t = {
      id: "t",
      title: "A task",
      notes: null,
      source: "manual",
      sourceLabel: "You added this",
      dueIsDateOnly: false,
      priority: "medium",
      syncedToCalendar: false,
      ...fields,
      ...(dueAt !== undefined ? { dueAt: new Date(now.getTime() + dueAt * 86_400_000) } : {}),
    } as Task;
    expect(groupTasksPage([], [t], "open", "", now).map((g) => g.group)).toEqual(groupName ? [groupName] : []);
    expect(taskCounts([t], now)).toEqual(counts);
  });
});
