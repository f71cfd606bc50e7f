// A heavy user's tasks: more items than one read holds. The counts are the
// backend's, every row is reachable, and search and filters ask the backend.
import { afterEach, beforeAll, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { TASKS_PAGE_LIMIT } = await import("./action-items");
const { TasksPage } = await import("./TasksPage");
const { actionItemDueGroup } = await import("./action-items");
const { HIGHLIGHT_CLASS } = await import("../shared/lists/highlight");
const layout = installListLayout({ view: 400, row: 40 });

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const HOUR = 3_600_000;
const now = Date.now();
const at = (ms: number) => new Date(ms).toISOString();
const OPEN = TASKS_PAGE_LIMIT + 37;

beforeAll(async () => {
  const [own, budget, theirs] = backend
    .insertRows("meetings", [
      { owner_id: ada.id, title: "Weekly sync", status: "completed" },
      { owner_id: ada.id, title: "Budget (Q3), review", status: "completed" },
      { owner_id: bob.id, title: "Bob's sync", status: "completed" },
    ])
    .map((m) => m.id as string) as [string, string, string];
  // Oldest first: "Item 0" is the last row of the newest-first list.
  backend.insertRows("action_items", [
    ...Array.from({ length: OPEN }, (_, i) => ({
      meeting_id: own,
      title: i === 3 ? "Call the bank" : `Item ${i}`,
      state: i % 4 === 0 ? "pending" : "accepted",
      // Every tenth overdue by an hour, every seventh due later today (and not overdue), the rest in a month.
      proposed_due_at:
        i % 10 === 1 ? at(now - HOUR) : i % 7 === 2 ? at(Math.min(now + 60_000, new Date(now).setHours(23, 59, 0, 0))) : at(now + 30 * 24 * HOUR),
      created_at: at(now - (OPEN - i) * 60_000),
    })),
    { meeting_id: budget, title: "Send the numbers", state: "accepted", created_at: at(now - OPEN * 120_000) },
    ...Array.from({ length: 25 }, (_, i) => ({ meeting_id: own, title: `Dropped ${i}`, state: "dismissed", created_at: at(now - i * 1000) })),
    { meeting_id: theirs, title: "Not Ada's", state: "accepted", created_at: at(now) },
  ]);
  // Ada's own tasks: one standing for the oldest item (only in the second read), one of her own making; and one of Bob's.
  const oldest = backend.rows("action_items").find((r) => r.title === "Item 0")!.id;
  backend.insertRows("tasks", [
    { owner_id: ada.id, title: "Item 0", priority: "medium", state: "open", source_meeting_id: own, source_action_item_id: oldest },
    { owner_id: ada.id, title: "Water the plants", priority: "low", state: "open" },
    { owner_id: bob.id, title: "Bob's own", priority: "low", state: "open" },
  ]);
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: ada.id } as never });
});
afterEach(cleanup);

function show(at = "/tasks") {
  renderRoute(
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <TasksPage />
    </div>,
    at,
    "/tasks",
  );
}
const stat = (label: string) => screen.getAllByText(label).find((e) => e.tagName === "DIV")!.nextElementSibling!.firstElementChild!.textContent;
// What the backend holds of Ada's, counted here from its rows.
const adas = () => backend.rows("action_items").filter((r) => r.title !== "Not Ada's");
const due = (r: Record<string, unknown>) => (r.proposed_due_at ? new Date(r.proposed_due_at as string) : null);
const isToday = (d: Date | null) => d !== null && d.toDateString() === new Date(now).toDateString();
// Her own task that no item stands for is counted beside the items; the one standing for "Item 0" is that item.
const expected = () => ({
  Open: adas().filter((r) => r.state !== "dismissed").length + 1,
  Today: adas().filter((r) => r.state === "accepted" && isToday(due(r))).length,
  Overdue: adas().filter((r) => r.state === "accepted" && due(r) !== null && due(r)!.getTime() < Date.now()).length,
  Dismissed: adas().filter((r) => r.state === "dismissed").length,
});
const scrollToEnd = () => {
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
};

/** Each group's count as the backend holds Ada's items, and her own task beside them. */
const expectedGroups = () => {
  const counts = new Map<string, number>([["No due date", 1]]);
  for (const r of adas().filter((r) => r.state !== "dismissed")) {
    const group = actionItemDueGroup(r as never, new Date());
    counts.set(group, (counts.get(group) ?? 0) + 1);
  }
  return counts;
};
const headings = () =>
  Object.fromEntries(
    screen.getAllByTestId("due-group").map((h) => [h.getAttribute("data-group"), Number(h.querySelector("[data-testid=group-count]")!.textContent)]),
  );

test("the stat cards and the group headings are the backend's counts; Show more reads on until the oldest row is reached", async () => {
  backend.requests.length = 0;
  show();
  await waitFor(() => expect(stat("Open")).toBe(String(OPEN + 2)));
  expect(Object.fromEntries(Object.keys(expected()).map((k) => [k, Number(stat(k))]))).toEqual(expected());
  expect(expected().Today).toBeGreaterThan(0);
  expect(expected().Overdue).toBeGreaterThan(0);
  // Before the rest is read every heading shown counts its whole group.
  await waitFor(() => expect(headings().Overdue).toBe(expectedGroups().get("Overdue")));
  const shown = headings();
  expect(shown).toEqual(Object.fromEntries(Object.keys(shown).map((g) => [g, expectedGroups().get(g)])));

  const reads = () => backend.requestsTo("/rest/v1/action_items").filter((r) => r.method === "GET").length;
  // Two reads hold them all.
  fireEvent.click(await screen.findByRole("button", { name: "Show more" }));
  await waitFor(() => expect(reads()).toBe(2));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
  scrollToEnd();
  // The oldest item, only in the last read, is the last group's ("No due date") only row, at the list's end.
  await screen.findByText("Send the numbers");
  expect(screen.queryByText("Not Ada's")).toBeNull();
  expect(screen.queryByText("Bob's own")).toBeNull();
  expect(stat("Open")).toBe(String(expected().Open));
  expect(headings()).toEqual(Object.fromEntries(Object.keys(headings()).map((g) => [g, expectedGroups().get(g)])));
});

test.each([
  ["an item's title, beyond the first read", "call the BANK", "Call the bank"],
  ["its meeting's title, with the brackets and comma typed", "budget (q3),", "Send the numbers"],
])("search asks the backend: %s", async (_, typed, found) => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.change(screen.getByPlaceholderText("Search tasks…"), { target: { value: typed } });
  await screen.findByText(found);
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  expect(screen.getAllByTestId("task-row")).toHaveLength(1);
});

test("a filter asks the backend: Dismissed lists every dismissed item, newest first", async () => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.click(screen.getByRole("button", { name: "Dismissed" }));
  await screen.findByText("Dropped 0");
  scrollToEnd();
  await screen.findByText("Dropped 24");
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  expect(screen.queryByText("Item 1")).toBeNull();
});

test("a highlighted item out of view is scrolled to, drawn and flashed", async () => {
  Element.prototype.scrollIntoView = () => undefined;
  const target = adas().find((r) => r.title === "Item 300")!;
  show(`/tasks?highlight=${String(target.id)}`);
  const row = await screen.findByText("Item 300");
  await waitFor(() => expect(row.closest("[data-testid=task-row]")!.classList.contains(HIGHLIGHT_CLASS)).toBe(true));
});
