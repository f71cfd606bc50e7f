// @vitest-environment node
// addTask, addEvent and eventsOverlapping against the fake backend.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useTasksStore, toTask } = await import("./tasks-store");
const { useCalendarStore } = await import("./calendar-store");
const { useToastStore } = await import("../core/toast/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useTasksStore.getState().clear();
  useCalendarStore.getState().clear();
  useToastStore.setState({ toasts: [] });
});

const at = (iso: string) => new Date(iso);

describe("addTask", () => {
  test("stores the row and puts the task first with the given label", async () => {
    const task = await useTasksStore.getState().addTask({
      title: "Send deck",
      dueAt: at("2026-03-04T00:00:00Z"),
      dueIsDateOnly: true,
      priority: "high",
      sourceMeetingId: "m1",
      sourceActionItemId: "a1",
      sourceLabel: "Planning",
    });
    const row = backend.rows("tasks").find((r) => r.id === task.id)!;
    expect(row).toMatchObject({
      owner_id: ada.id,
      title: "Send deck",
      due_at: "2026-03-04T00:00:00.000Z",
      due_is_date_only: true,
      priority: "high",
      state: "open",
      source_meeting_id: "m1",
      source_action_item_id: "a1",
    });
    expect(useTasksStore.getState().tasks).toEqual([task]);
    expect(task).toMatchObject({ source: "meeting", sourceLabel: "Planning", dueIsDateOnly: true, status: "open" });
  });

  test("an entry its realtime insert made first stays one entry and takes the given label", async () => {
    let release: (value?: unknown) => void = () => undefined;
    backend.injectFault({ method: "POST", path: "/rest/v1/tasks", times: 1, until: new Promise((r) => (release = r)) });
    const adding = useTasksStore.getState().addTask({ title: "Call", sourceMeetingId: "m1", sourceLabel: "Planning" });
    await eventually(() => backend.rows("tasks").some((r) => r.title === "Call"), "the insert");
    // The echo of the insert, as the channel delivers it, before the answer.
    useTasksStore.setState({ tasks: [toTask(backend.rows("tasks").find((r) => r.title === "Call") as never)] });
    release();
    const task = await adding;
    expect(useTasksStore.getState().tasks.map((t) => [t.id, t.sourceLabel])).toEqual([[task.id, "Planning"]]);
  });

  test("a refused insert shows its toast and fails", async () => {
    backend.injectFault({ method: "POST", path: "/rest/v1/tasks", status: 500, body: { message: "boom" }, times: 1 });
    await expect(useTasksStore.getState().addTask({ title: "x" })).rejects.toThrow("boom");
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.description])).toEqual([["Couldn't add task", "boom"]]);
  });

  test.each([
    [{ source_meeting_id: null }, new Map(), "manual", "You added this"],
    [{ source_meeting_id: "m" }, new Map([["m", "Planning"]]), "meeting", "Planning"],
    [{ source_meeting_id: "m" }, new Map([["m", null]]), "meeting", "From a meeting"],
    [{ source_meeting_id: "m" }, undefined, "meeting", "From a meeting"],
  ])("toTask of %j labels %s / %s", (row, titles, source, label) => {
    const task = toTask(
      {
        id: "t",
        title: "T",
        notes: null,
        due_at: null,
        due_is_date_only: false,
        priority: "low",
        state: "open",
        source_action_item_id: null,
        linked_calendar_event_id: null,
        owner_id: "u",
        created_at: "",
        ...row,
      },
      titles,
    );
    expect([task.source, task.sourceLabel]).toEqual([source, label]);
  });
});

describe("the calendar store", () => {
  test("addEvent keeps the list in start order; overlaps exclude touching events", async () => {
    const add = (title: string, start: string, end: string) => useCalendarStore.getState().addEvent({ title, startsAt: at(start), endsAt: at(end) });
    await add("late", "2026-06-10T12:00:00Z", "2026-06-10T13:00:00Z");
    await add("early", "2026-06-10T09:00:00Z", "2026-06-10T10:00:00Z");
    await add("mid", "2026-06-10T10:30:00Z", "2026-06-10T11:30:00Z");
    expect(useCalendarStore.getState().events.map((e) => e.title)).toEqual(["early", "mid", "late"]);
    const overlapping = useCalendarStore.getState().eventsOverlapping(at("2026-06-10T10:00:00Z"), at("2026-06-10T12:00:00Z"));
    expect(overlapping.map((e) => e.title)).toEqual(["mid"]);
    expect(backend.rows("calendar_events").at(-1)).toMatchObject({ owner_id: ada.id, source: "pendro", sync_state: "local_only", metadata: {} });
  });

  test("an end not after the start is refused before anything is written", async () => {
    const before = backend.rows("calendar_events").length;
    const when = at("2026-06-10T09:00:00Z");
    await expect(useCalendarStore.getState().addEvent({ title: "x", startsAt: when, endsAt: when })).rejects.toThrow("End time must be after start time");
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["Invalid event"]);
    expect(backend.rows("calendar_events")).toHaveLength(before);
  });
});
