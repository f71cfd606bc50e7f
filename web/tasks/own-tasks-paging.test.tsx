// A heavy user's own tasks beside their action items: more tasks than one
// read holds. The cards and the group headings are the backend's counts over
// both kinds, every task is reachable, and search asks the backend; an item
// accepted into a task is checked off from its own row.
import { afterEach, beforeAll, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { renderRoute } from "../testing/render-route";
import type { ActionItem } from "../shared/tasks/action-items";
import type { TaskRow } from "./tasks-store";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { TasksPage } = await import("./TasksPage");
const { actionItemCounts, TASK_FILTERS } = await import("./action-items");
const { groupTasksPage, taskCounts } = await import("./own-tasks");
const { countTasksPageGroups } = await import("./own-task-reads");
const { toTask } = await import("./tasks-store");
const { formatDayLabel } = await import("../core/lib/format");
const layout = installListLayout({ view: 400, row: 40 });

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const OWN = 1500;
const HOUR = 3_600_000;
const now = Date.now();
const iso = (ms: number) => new Date(ms).toISOString();
/** Local `hour`:00 of the day `days` from today. */
const dayAt = (days: number, hour: number) => {
  const d = new Date(now);
  d.setDate(d.getDate() + days);
  d.setHours(hour, 0, 0, 0);
  return d.toISOString();
};
// Later today, far enough from now and from midnight that no test crosses either; else tomorrow.
const midnight = new Date(now).setHours(24, 0, 0, 0);
const laterToday = midnight - now > 20 * 60_000 ? iso(now + (midnight - now) / 2) : dayAt(1, 9);

/** A due date by the task's number: none, overdue (timed or by the day), today (timed or by the day), tomorrow, this week, further out. */
function dueOf(i: number): Partial<TaskRow> {
  switch (i % 8) {
    case 0:
      return { due_at: null };
    case 1:
      return { due_at: iso(now - 2 * HOUR) };
    case 2:
      return { due_at: dayAt(-1, 17), due_is_date_only: true };
    case 3:
      return { due_at: dayAt(0, 17), due_is_date_only: true };
    case 4:
      return { due_at: laterToday };
    case 5:
      return { due_at: dayAt(1, 9) };
    case 6:
      return { due_at: dayAt(4, 9), due_is_date_only: true };
    default:
      return { due_at: dayAt(45, 9) };
  }
}

let sourced = "";
let taskOfItem = "";
beforeAll(async () => {
  const [sync, theirs] = backend
    .insertRows("meetings", [
      { owner_id: ada.id, title: "Weekly sync", status: "completed" },
      { owner_id: bob.id, title: "Bob's sync", status: "completed" },
    ])
    .map((m) => m.id as string) as [string, string];
  const items = backend.insertRows("action_items", [
    ...Array.from({ length: 60 }, (_, i) => ({
      meeting_id: sync,
      title: i % 5 === 0 ? `Bank item ${i}` : `Item ${i}`,
      state: i % 3 === 0 ? "pending" : i % 3 === 1 ? "accepted" : "dismissed",
      proposed_due_at: dueOf(i).due_at ?? null,
      created_at: iso(now - (100 - i) * 60_000),
    })),
    { meeting_id: sync, title: "Send the deck", state: "accepted", proposed_due_at: dayAt(45, 9), created_at: iso(now) },
    { meeting_id: theirs, title: "Not Ada's", state: "pending", created_at: iso(now) },
  ]);
  sourced = items.find((r) => r.title === "Send the deck")!.id as string;
  // Oldest first: "Errand 0" is the last row of the newest-first list.
  backend.insertRows("tasks", [
    ...Array.from({ length: OWN }, (_, i) => ({
      owner_id: ada.id,
      title: i === 7 ? "Renew the lease" : [0, 36, 59].includes(i % 100) ? `Bank errand ${i}` : `Errand ${i}`,
      priority: "medium",
      state: i % 10 === 9 ? "done" : i % 25 === 11 ? "dismissed" : "open",
      due_is_date_only: false,
      ...dueOf(i),
      created_at: iso(now - (OWN - i) * 60_000),
    })),
    { owner_id: bob.id, title: "Bob's own", priority: "low", state: "open" },
  ]);
  // The deck's task, made when the item was accepted: the item's row stands for it, due a week before the item proposed.
  taskOfItem = backend.insertRows("tasks", [
    {
      owner_id: ada.id,
      title: "Send the deck",
      priority: "medium",
      state: "open",
      due_at: dayAt(38, 9),
      source_meeting_id: sync,
      source_action_item_id: sourced,
      created_at: iso(now),
    },
  ])[0]!.id as string;
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: ada.id } as never });
});
afterEach(cleanup);

// What the backend holds of Ada's, by the page's own rules for each kind.
const adasItems = () =>
  backend
    .rows("action_items")
    .filter((r) => r.title !== "Not Ada's")
    .map((r) => ({ ...r, meetings: { title: backend.rows("meetings").find((m) => m.id === r.meeting_id)!.title } })) as unknown as ActionItem[];
const adasTasks = () =>
  (backend.rows("tasks") as unknown as TaskRow[]).filter((r) => r.owner_id === ada.id && r.source_action_item_id === null).map((r) => toTask(r));
const expectedCards = () => {
  const [items, tasks] = [actionItemCounts(adasItems(), new Date()), taskCounts(adasTasks(), new Date())];
  return {
    Open: items.open + tasks.open,
    Today: items.today + tasks.today,
    Overdue: items.overdue + tasks.overdue,
    Dismissed: items.dismissed + tasks.dismissed,
  };
};
const expectedGroups = (filter: (typeof TASK_FILTERS)[number]["key"], search = "") =>
  Object.fromEntries(groupTasksPage(adasItems(), adasTasks(), filter, search, new Date()).map((g) => [g.group, g.entries.length]));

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
const cards = () => Object.fromEntries(["Open", "Today", "Overdue", "Dismissed"].map((k) => [k, stat(k)]));
/** Counts as an English reader writes them, thousands apart. */
const written = (counts: Record<string, number>) => Object.fromEntries(Object.entries(counts).map(([k, n]) => [k, n.toLocaleString("en-US")]));

/** Every heading of the list with its count, read by scrolling the list from top to bottom once the counts are in. */
async function allHeadings(): Promise<Record<string, number>> {
  await waitFor(() => {
    const counts = screen.getAllByTestId("group-count").map((c) => c.textContent);
    expect(counts.filter((c) => c === "—")).toEqual([]);
  });
  const scroller = screen.getByTestId("scroller");
  const seen: Record<string, number> = {};
  for (let top = 0; top <= scroller.scrollHeight; top += 300) {
    act(() => layout.scrollTo(scroller, top));
    for (const h of screen.queryAllByTestId("due-group"))
      seen[h.getAttribute("data-group")!] = Number(h.querySelector("[data-testid=group-count]")!.textContent!.replace(/\D/g, ""));
  }
  act(() => layout.scrollTo(scroller, 0));
  return seen;
}

test("with 1,500 own tasks the cards are the backend's counts over both kinds, and Show more reads every task", async () => {
  backend.requests.length = 0;
  show();
  const expected = expectedCards();
  expect(expected.Open).toBeGreaterThan(1000);
  expect(Math.min(expected.Today, expected.Overdue, expected.Dismissed)).toBeGreaterThan(50);
  await waitFor(() => expect(cards()).toEqual(written(expected)));
  expect(stat("Open")).toMatch(/^\d,\d{3}$/);

  const reads = () => backend.requestsTo("/rest/v1/tasks").filter((r) => r.method === "GET" && r.query.has("offset")).length;
  const showMore = async () => {
    const button = (await screen.findByRole("button", { name: "Show more" })) as HTMLButtonElement;
    await waitFor(() => expect(button.getAttribute("aria-disabled")).toBeNull());
    return button;
  };
  // The first read, then two more: 1,440 tasks that aren't dismissed, 500 a read.
  for (let more = 1; more <= 2; more++) {
    fireEvent.click(await showMore());
    await waitFor(() => expect(reads()).toBe(more + 1));
  }
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
  // The last group, "Done", ends with the oldest of the finished tasks due furthest out, only in the last read.
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
  await screen.findByText("Errand 39");
  expect(screen.queryByText("Bob's own")).toBeNull();
});

test("every heading counts its whole group of both kinds, the pending and the dismissed included", async () => {
  show();
  await waitFor(() => expect(stat("Open")).not.toBe("—"));
  fireEvent.change(screen.getByPlaceholderText("Search tasks…"), { target: { value: "bank" } });
  // 45 tasks and 12 items match: one read of each.
  await waitFor(() => {
    expect(screen.queryAllByText(/^(Errand|Item) \d+$/)).toEqual([]);
    expect(screen.getAllByText(/^Bank /).length).toBeGreaterThan(0);
  });
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
  const open = expectedGroups("open", "bank");
  expect(open["Awaiting your call"]).toBeGreaterThan(0);
  expect(await allHeadings()).toEqual(open);
  fireEvent.click(screen.getByRole("button", { name: "Dismissed" }));
  await screen.findByText("Bank errand 36");
  const dismissed = expectedGroups("dismissed", "bank");
  expect(Object.keys(dismissed)).toEqual(["Dismissed"]);
  expect(await allHeadings()).toEqual(dismissed);
});

describe("the headings' counts over both kinds, as the page groups what it has read", () => {
  test.each(TASK_FILTERS.flatMap(({ key }) => [[key, ""] as const, [key, "errand 1"] as const, [key, "weekly"] as const]))(
    "filter %s, search %j",
    async (filter, search) => {
      const counted = await countTasksPageGroups(filter, search);
      const expected = expectedGroups(filter, search);
      expect(Object.fromEntries(Object.entries(counted ?? {}).filter(([, n]) => n > 0))).toEqual(expected);
    },
  );
});

test("search asks the backend: an own task beyond the first read is found", async () => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.change(screen.getByPlaceholderText("Search tasks…"), { target: { value: "renew the LEASE" } });
  await screen.findByText("Renew the lease");
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  expect(screen.getAllByTestId("own-task-row")).toHaveLength(1);
});

test("an item accepted into a task is checked off from its row, which shows the task's due date", async () => {
  show();
  fireEvent.change(screen.getByPlaceholderText("Search tasks…"), { target: { value: "send the deck" } });
  const row = (await screen.findByText("Send the deck")).closest("[data-testid=task-row]") as HTMLElement;
  expect(screen.queryByTestId("own-task-row")).toBeNull();
  const done = await within(row).findByRole("checkbox", { name: "Done Send the deck" });
  expect(within(row).getByTestId("task-due").textContent).toBe(formatDayLabel(dayAt(38, 9)));
  fireEvent.click(done);
  await eventually(() => backend.rows("tasks").find((r) => r.id === taskOfItem)?.state === "done", "the task done");
  expect(backend.rows("tasks").find((r) => r.id === taskOfItem)!.completed_at).toEqual(expect.any(String));
  expect(backend.rows("action_items").find((r) => r.id === sourced)!.state).toBe("accepted");
  expect(done.getAttribute("aria-checked")).toBe("true");
});
