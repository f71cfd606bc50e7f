// @vitest-environment node
// The three stores' loads, first-applied writes and realtime against the fake
// backend: a refused write toasts and the reload restores what is stored;
// another user's rows are never touched or shown.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import type { User } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import type { CalendarEventRow } from "./calendar-store";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useTasksStore, taskPatchColumns } = await import("./tasks-store");
const { useCalendarStore, EventGoneError, CALENDAR_READ, toCalendarEvent } = await import("./calendar-store");
const { useNotificationsStore } = await import("./notifications-store");
const { useToastStore } = await import("../core/toast/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  useAuthStore.setState({ user: { id: ada.id, email: ada.email } as User });
});
afterAll(() => supabase.auth.signOut());

const stores = [useTasksStore, useCalendarStore, useNotificationsStore];
beforeEach(() => {
  for (const store of stores) store.getState().clear();
  for (const table of ["tasks", "calendar_events", "notifications", "meetings"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const base = Date.now() + 3_600_000;
const inAnHour = (minutes = 0) => new Date(base + minutes * 60_000).toISOString();

function seed() {
  backend.insertRows("tasks", [
    { id: "t1", owner_id: ada.id, title: "Send deck", priority: "high", due_at: "2026-12-20T17:00:00.000Z", due_is_date_only: true },
  ]);
  backend.insertRows("calendar_events", [{ id: "e1", owner_id: ada.id, title: "Sync", starts_at: inAnHour(), ends_at: inAnHour(30) }]);
  backend.insertRows("notifications", [
    { id: "n1", user_id: ada.id, title: "Summary ready", created_at: "2026-12-16T10:00:00.000Z" },
    { id: "n2", user_id: ada.id, title: "Due soon", created_at: "2026-12-16T09:00:00.000Z" },
  ]);
  return Promise.all(stores.map((s) => s.getState().load()));
}

const task = () => useTasksStore.getState().tasks.find((t) => t.id === "t1");
const event = () => useCalendarStore.getState().events.find((e) => e.id === "e1");
const notes = () => useNotificationsStore.getState().notifications.map((n) => [n.id, n.read]);
const refuse = (method: string, table: string) => backend.injectFault({ method, path: `/rest/v1/${table}`, status: 500, body: { message: "boom" }, times: 1 });

describe("a refused first-applied write toasts and the reload restores the stored state", () => {
  test.each([
    {
      toast: "Couldn't update task",
      method: "PATCH",
      table: "tasks",
      run: () => useTasksStore.getState().setStatus("t1", "done"),
      stored: () => task()?.status === "open",
    },
    {
      toast: "Couldn't update due date",
      method: "PATCH",
      table: "tasks",
      run: () => useTasksStore.getState().setDueAt("t1", null),
      stored: () => task()?.dueAt?.toISOString() === "2026-12-20T17:00:00.000Z",
    },
    {
      toast: "Couldn't update priority",
      method: "PATCH",
      table: "tasks",
      run: () => useTasksStore.getState().setPriority("t1", "low"),
      stored: () => task()?.priority === "high",
    },
    {
      toast: "Couldn't update task",
      method: "PATCH",
      table: "tasks",
      run: () => useTasksStore.getState().updateTask("t1", { title: "Other" }),
      stored: () => task()?.title === "Send deck",
    },
    {
      toast: "Couldn't delete task",
      method: "DELETE",
      table: "tasks",
      run: () => useTasksStore.getState().deleteTask("t1"),
      stored: () => task() !== undefined,
    },
    {
      toast: "Couldn't delete event",
      method: "PATCH",
      table: "calendar_events",
      run: () => useCalendarStore.getState().deleteEvent("e1"),
      stored: () => event() !== undefined,
    },
    {
      toast: "Couldn't update notification",
      method: "PATCH",
      table: "notifications",
      run: () => useNotificationsStore.getState().markRead("n1"),
      stored: () => notes().every(([, read]) => !read),
    },
    {
      toast: "Couldn't mark all read",
      method: "PATCH",
      table: "notifications",
      run: () => useNotificationsStore.getState().markAllRead(),
      stored: () => notes().every(([, read]) => !read),
    },
    {
      toast: "Couldn't dismiss notification",
      method: "PATCH",
      table: "notifications",
      run: () => useNotificationsStore.getState().dismiss("n1"),
      stored: () => notes().length === 2,
    },
  ])("$toast ($method $table)", async ({ toast, method, table, run, stored }) => {
    await seed();
    refuse(method, table);
    await run();
    await eventually(() => toasts().length > 0 && stored(), "the toast and the restored state");
    expect(toasts()).toEqual([[toast, "boom"]]);
  });

  test("a refused event update throws only once the reload has put the stored event back", async () => {
    await seed();
    refuse("PATCH", "calendar_events");
    const seenAtThrow: (string | null | undefined)[] = [];
    const updating = useCalendarStore.getState().updateEvent("e1", { title: "Moved" });
    expect(event()?.title).toBe("Moved");
    await updating.catch((error: Error) => seenAtThrow.push(error.message, event()?.title));
    expect(seenAtThrow).toEqual(["boom", "Sync"]);
    expect(toasts()).toEqual([["Couldn't update event", "boom"]]);
  });
});

describe("writes", () => {
  const lastBody = (table: string) =>
    JSON.parse(
      backend
        .requestsTo(`/rest/v1/${table}`)
        .filter((r) => r.method === "PATCH")
        .at(-1)!.body,
    ) as Record<string, unknown>;
  const stored = (table: string, id: string) => backend.rows(table).find((r) => r.id === id)!;

  test("status writes completed_at only for done; toggling a dismissed task makes it done", async () => {
    await seed();
    await useTasksStore.getState().setStatus("t1", "done");
    expect(stored("tasks", "t1").completed_at).toEqual(expect.stringMatching(/^\d{4}-\d\d-\d\dT.*\.\d{3}Z$/));
    await useTasksStore.getState().setStatus("t1", "open");
    expect(stored("tasks", "t1")).toMatchObject({ state: "open", completed_at: null });
    useTasksStore.setState({ tasks: [{ ...task()!, status: "dismissed" }] });
    await useTasksStore.getState().toggleTask("t1");
    expect([task()?.status, stored("tasks", "t1").state, typeof stored("tasks", "t1").completed_at]).toEqual(["done", "done", "string"]);
  });

  test("clearing the due date leaves due_is_date_only alone", async () => {
    await seed();
    await useTasksStore.getState().setDueAt("t1", null);
    expect(lastBody("tasks")).toEqual({ due_at: null });
    expect(stored("tasks", "t1")).toMatchObject({ due_at: null, due_is_date_only: true });
    expect(task()).not.toHaveProperty("dueAt");
  });

  test.each([
    [{}, {}],
    [{ sourceLabel: "Planning" }, {}],
    [
      { title: "T", notes: null, priority: "low" as const },
      { title: "T", notes: null, priority: "low" },
    ],
    [{ status: "done" as const }, { state: "done" }],
    [{ dueAt: null }, { due_at: null }],
    [
      { dueAt: new Date("2026-12-20T09:30:00.000Z"), dueIsDateOnly: false },
      { due_at: "2026-12-20T09:30:00.000Z", due_is_date_only: false },
    ],
  ])("updateTask %j sends %j", async (patch, columns) => {
    expect(taskPatchColumns(patch)).toEqual(columns);
    await seed();
    await useTasksStore.getState().updateTask("t1", patch);
    expect(task()).toMatchObject(Object.fromEntries(Object.entries(patch).filter(([, v]) => v !== null)));
    const patches = backend.requestsTo("/rest/v1/tasks").filter((r) => r.method === "PATCH");
    if (Object.keys(columns).length === 0) expect(patches).toEqual([]);
    else expect(lastBody("tasks")).toEqual(columns);
  });

  test("an own event's edit marks it local only; a synced one's sends only the changed fields", async () => {
    await seed();
    backend.insertRows("calendar_events", [
      { id: "g1", owner_id: ada.id, title: "Board", source: "google", sync_state: "synced", starts_at: inAnHour(60), ends_at: inAnHour(90) },
    ]);
    await useCalendarStore.getState().load();
    await useCalendarStore.getState().updateEvent("e1", { notes: null });
    expect(lastBody("calendar_events")).toEqual({ notes: null, sync_state: "local_only" });
    await useCalendarStore.getState().updateEvent("g1", { title: "Board call" });
    expect(lastBody("calendar_events")).toEqual({ title: "Board call" });
    expect(stored("calendar_events", "g1")).toMatchObject({ title: "Board call", sync_state: "synced" });
  });

  test("an event update moves it in start order; a span not after its start writes nothing", async () => {
    await seed();
    backend.insertRows("calendar_events", [{ id: "e2", owner_id: ada.id, title: "Later", starts_at: inAnHour(60), ends_at: inAnHour(90) }]);
    await useCalendarStore.getState().load();
    await useCalendarStore.getState().updateEvent("e1", { startsAt: new Date(inAnHour(120)), endsAt: new Date(inAnHour(150)) });
    expect(useCalendarStore.getState().events.map((e) => e.id)).toEqual(["e2", "e1"]);
    const writes = backend.requests.length;
    await expect(useCalendarStore.getState().updateEvent("e1", { endsAt: new Date(inAnHour(120)) })).rejects.toThrow("End time must be after start time");
    expect(backend.requests.length).toBe(writes);
    expect(toasts()).toEqual([["Invalid event", "End time must be after start time"]]);
  });

  test.each([
    ["no longer in the list", () => useCalendarStore.setState({ events: [] }), 0],
    ["soft-deleted in the backend only", () => backend.updateRows("calendar_events", (r) => r.id === "e1", { deleted_at: new Date().toISOString() }), 1],
  ])("an update of an event %s says so and throws EventGoneError; the list drops it", async (_, goneElsewhere, patches) => {
    await seed();
    goneElsewhere();
    const before = backend.rows("calendar_events").find((r) => r.id === "e1")!.title;
    await expect(useCalendarStore.getState().updateEvent("e1", { title: "Moved" })).rejects.toBeInstanceOf(EventGoneError);
    expect(toasts()).toEqual([["Couldn't update event", "This event was deleted"]]);
    expect(backend.requestsTo("/rest/v1/calendar_events").filter((r) => r.method === "PATCH")).toHaveLength(patches);
    expect(backend.rows("calendar_events").find((r) => r.id === "e1")!.title).toBe(before);
    await eventually(() => event() === undefined, "the event leaving the list");
  });

  test("deleting an event is soft", async () => {
    await seed();
    await useCalendarStore.getState().deleteEvent("e1");
    expect(event()).toBeUndefined();
    expect(stored("calendar_events", "e1").deleted_at).toEqual(expect.any(String));
    await useCalendarStore.getState().load();
    expect(event()).toBeUndefined();
  });

  test("notification writes skip what needs nothing; mark all read is one update", async () => {
    await seed();
    const { markRead, markAllRead, dismiss, unreadCount } = useNotificationsStore.getState();
    markRead("n1");
    await eventually(() => stored("notifications", "n1").read_at !== null, "n1 read");
    const firstRead = stored("notifications", "n1").read_at;
    markRead("n1");
    dismiss("missing");
    expect(backend.requestsTo("/rest/v1/notifications").filter((r) => r.method === "PATCH")).toHaveLength(1);
    expect(unreadCount()).toBe(1);
    markAllRead();
    await eventually(() => stored("notifications", "n2").read_at !== null, "n2 read");
    const patches = backend.requestsTo("/rest/v1/notifications").filter((r) => r.method === "PATCH");
    expect(patches).toHaveLength(2);
    expect(patches[1]!.query.get("id")).toBe("in.(n2)");
    expect(stored("notifications", "n1").read_at).toBe(firstRead);
    markAllRead();
    dismiss("n1");
    await eventually(() => stored("notifications", "n1").dismissed_at !== null, "n1 dismissed");
    expect(useNotificationsStore.getState().notifications.map((n) => n.id)).toEqual(["n2"]);
    expect(backend.requestsTo("/rest/v1/notifications").filter((r) => r.method === "PATCH")).toHaveLength(3);
  });

  test("writes by another user's id touch nothing of theirs", async () => {
    backend.insertRows("tasks", [{ id: "bt", owner_id: bob.id, title: "Bob's", priority: "high" }]);
    backend.insertRows("calendar_events", [{ id: "be", owner_id: bob.id, title: "Bob's", starts_at: inAnHour(), ends_at: inAnHour(30) }]);
    await useTasksStore.getState().setPriority("bt", "low");
    await useTasksStore.getState().setStatus("bt", "done");
    await useTasksStore.getState().deleteTask("bt");
    await useCalendarStore.getState().deleteEvent("be");
    expect(stored("tasks", "bt")).toMatchObject({ priority: "high", state: "open" });
    expect(stored("calendar_events", "be").deleted_at).toBeNull();
  });
});

describe("loads", () => {
  test("150 tasks of 150 meetings get every meeting's title, read in two requests", async () => {
    const meetings = Array.from({ length: 150 }, (_, i) => ({ id: `m${i}`, owner_id: ada.id, title: `Meeting ${i}` }));
    backend.insertRows("meetings", meetings);
    backend.insertRows(
      "tasks",
      meetings.map((m, i) => ({ id: `t${i}`, owner_id: ada.id, title: `Task ${i}`, source_meeting_id: m.id })),
    );
    await useTasksStore.getState().load();
    const labels = new Map(useTasksStore.getState().tasks.map((t) => [t.id, t.sourceLabel]));
    expect(labels.size).toBe(150);
    for (let i = 0; i < 150; i++) expect(labels.get(`t${i}`)).toBe(`Meeting ${i}`);
    expect(backend.requestsTo("/rest/v1/meetings")).toHaveLength(2);
  });

  test("a calendar of more events than one read loads the whole window, in start order, and none of another user's", async () => {
    const many = CALENDAR_READ + 150;
    backend.insertRows(
      "calendar_events",
      Array.from({ length: many }, (_, i) => ({ id: `ev${i}`, owner_id: ada.id, title: `Event ${i}`, starts_at: inAnHour(i), ends_at: inAnHour(i + 30) })),
    );
    backend.insertRows("calendar_events", [
      { id: "bob1", owner_id: bob.id, title: "Bob's", starts_at: inAnHour(5), ends_at: inAnHour(35) },
      {
        id: "late",
        owner_id: ada.id,
        title: "Past the window",
        starts_at: new Date(Date.now() + 91 * 86_400_000).toISOString(),
        ends_at: new Date(Date.now() + 92 * 86_400_000).toISOString(),
      },
    ]);
    await useCalendarStore.getState().load();
    const ids = useCalendarStore.getState().events.map((e) => e.id);
    expect(ids).toEqual(Array.from({ length: many }, (_, i) => `ev${i}`));
  });

  test("a loaded event carries every field its stored row gives it", async () => {
    const [row] = backend.insertRows("calendar_events", [
      {
        id: "full",
        owner_id: ada.id,
        title: "Board",
        notes: "Agenda attached",
        starts_at: inAnHour(),
        ends_at: inAnHour(45),
        source: "google",
        sync_state: "synced",
        external_id: "g-1",
        external_calendar_id: "primary",
        source_meeting_id: "m-1",
        source_action_item_id: "a-1",
        metadata: { meeting_url: "https://meet.google.com/abc-defg-hij" },
      },
    ]);
    await useCalendarStore.getState().load();
    expect(useCalendarStore.getState().events).toEqual([toCalendarEvent(row as unknown as CalendarEventRow)]);
    expect(useCalendarStore.getState().events[0]).toMatchObject({ meetingUrl: "https://meet.google.com/abc-defg-hij", sourceActionItemId: "a-1" });
  });

  test("a failed load keeps the list and records the message; isLoading ends", async () => {
    await seed();
    backend.injectFault({ method: "GET", path: "/rest/v1/calendar_events", status: 500, body: { message: "down" }, times: 1 });
    await useCalendarStore.getState().load();
    expect(useCalendarStore.getState()).toMatchObject({ isLoading: false, lastError: "down" });
    expect(event()?.title).toBe("Sync");
  });

  test("notifications convert with their optional fields", async () => {
    backend.insertRows("notifications", [
      {
        id: "a",
        user_id: ada.id,
        type: "task_due",
        title: "Due",
        description: "Soon",
        urgent: true,
        action_label: "Open",
        action_href: "/tasks",
        read_at: "2026-12-16T10:00:00.000Z",
        created_at: "2026-12-16T09:00:00.000Z",
      },
      { id: "b", user_id: ada.id, title: "Plain", created_at: "2026-12-15T09:00:00.000Z" },
      { id: "c", user_id: bob.id, title: "Bob's" },
    ]);
    await useNotificationsStore.getState().load();
    expect(useNotificationsStore.getState().notifications).toEqual([
      {
        id: "a",
        type: "task_due",
        title: "Due",
        description: "Soon",
        createdAt: new Date("2026-12-16T09:00:00.000Z"),
        read: true,
        urgent: true,
        actionLabel: "Open",
        actionHref: "/tasks",
      },
      { id: "b", type: "info", title: "Plain", createdAt: new Date("2026-12-15T09:00:00.000Z"), read: false, urgent: false },
    ]);
  });
});

describe("realtime", () => {
  test("changes follow; a dismissed task stays dismissed; a moved event re-sorts; another user's rows never arrive", async () => {
    await seed();
    backend.insertRows("calendar_events", [{ id: "e2", owner_id: ada.id, title: "Later", starts_at: inAnHour(60), ends_at: inAnHour(90) }]);
    await useCalendarStore.getState().load();
    const closers = stores.map((s) => s.getState().subscribe());
    for (const table of ["tasks", "calendar_events", "notifications"])
      await eventually(() => backend.realtimeTopics().includes(`realtime:${table}:${ada.id}`), table);

    backend.insertRows("tasks", [{ id: "bt", owner_id: bob.id, title: "Bob's" }]);
    backend.insertRows("notifications", [{ id: "bn", user_id: bob.id, title: "Bob's" }]);
    backend.updateRows("tasks", (r) => r.id === "t1", { state: "dismissed" });
    backend.updateRows("calendar_events", (r) => r.id === "e1", { starts_at: inAnHour(120), ends_at: inAnHour(150) });
    backend.updateRows("notifications", (r) => r.id === "n1", { read_at: new Date().toISOString() });
    backend.updateRows("notifications", (r) => r.id === "n2", { dismissed_at: new Date().toISOString() });
    backend.insertRows("tasks", [{ id: "t2", owner_id: ada.id, title: "New" }]);

    await eventually(() => useTasksStore.getState().tasks.length === 2, "the new task");
    await eventually(() => useCalendarStore.getState().events[0]?.id === "e2", "the moved event");
    await eventually(() => notes().length === 1 && notes()[0]![1] === true, "the read and the dismissal");
    expect(useTasksStore.getState().tasks.map((t) => [t.id, t.status])).toEqual([
      ["t2", "open"],
      ["t1", "dismissed"],
    ]);
    expect(notes()).toEqual([["n1", true]]);
    closers.forEach((close) => close());
    await useTasksStore.getState().load();
    expect(useTasksStore.getState().tasks.map((t) => t.id)).toEqual(["t2"]);
  });
});
