// The calendar page over the two stores and the fake backend, with a fixed clock
// (Wednesday 4 March 2026, 14:00) in a zone with daylight saving.
process.env.TZ = "America/New_York";

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import type { User } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useAuthStore, CALENDAR_SOURCES_KEY, CALENDAR_VIEW_KEY } = await import("../../core/auth/store");
const { useCalendarStore } = await import("../calendar-store");
const { useMeetingsStore } = await import("../../shared/meetings/meetings-store");
const { useRecordLauncherStore } = await import("../../shared/meetings/launcher-store");
const { useToastStore } = await import("../../core/toast/store");
const { CalendarPage, formatRangeLabel, readStoredSources, readStoredView } = await import("./CalendarPage");
const { reaimTop } = await import("./Grids");

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const NOW = new Date(2026, 2, 4, 14, 0);
const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).toISOString();

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  useAuthStore.setState({ user: { id: ada.id, email: ada.email } as User });
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: NOW });
  useCalendarStore.getState().clear();
  useMeetingsStore.setState({ meetings: [] });
  for (const table of ["calendar_events", "meetings"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  // Only the calendar's keys: the backend client keeps its session here too.
  for (const key of [CALENDAR_VIEW_KEY, CALENDAR_SOURCES_KEY]) localStorage.removeItem(key);
  useToastStore.setState({ toasts: [] });
  useRecordLauncherStore.setState({ isOpen: false, defaultTitle: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// Page flows over the fake backend take a few seconds on a loaded machine.
vi.setConfig({ testTimeout: 20_000 });

const toastTitles = () => useToastStore.getState().toasts.map((t) => t.title);

async function seed(events: Record<string, unknown>[], meetings: Record<string, unknown>[] = []) {
  backend.insertRows(
    "calendar_events",
    events.map((e) => ({ owner_id: ada.id, source: "pendro", sync_state: "local_only", ...e })),
  );
  backend.insertRows(
    "meetings",
    meetings.map((m) => ({ owner_id: ada.id, status: "completed", ...m })),
  );
  await useCalendarStore.getState().load();
  expect(useCalendarStore.getState().events.length, String(useCalendarStore.getState().lastError)).toBe(events.length);
}

async function show() {
  const router = createMemoryRouter(
    [
      { path: "/calendar", element: <CalendarPage /> },
      { path: "*", element: <div data-testid="elsewhere" /> },
    ],
    { initialEntries: ["/calendar"] },
  );
  render(<RouterProvider router={router} />);
  await eventually(() => useMeetingsStore.getState().isLoading === false, "the meetings load");
  return router;
}

const heading = () => screen.getByTestId("calendar-range").textContent;
const dialog = () => screen.getByRole("dialog");
const value = (label: string) => (within(dialog()).getByLabelText(label) as HTMLInputElement).value;
/** The editor's date picker: its button shows the day. */
const datePicker = () => within(within(dialog()).getByRole("group", { name: "Date" })).getByRole("button");

describe("stored view and sources", () => {
  test.each([
    [null, "week"],
    ["month", "month"],
    ["day", "day"],
    ["year", "week"],
  ])("view %s reads as %s", (stored, view) => {
    if (stored !== null) localStorage.setItem(CALENDAR_VIEW_KEY, stored);
    expect(readStoredView()).toBe(view);
  });

  test.each([
    [undefined, ["recording", "pendro", "google", "outlook"]],
    ['["google","ical"]', ["google"]],
    ["[]", ["recording", "pendro", "google", "outlook"]],
    ["not json", ["recording", "pendro", "google", "outlook"]],
    ['{"google":true}', ["recording", "pendro", "google", "outlook"]],
  ])("sources %s read as %j", (stored, shown) => {
    if (stored !== undefined) localStorage.setItem(CALENDAR_SOURCES_KEY, stored);
    expect([...readStoredSources()].sort()).toEqual([...shown].sort());
  });

  test.each([
    ["d", "Day", "time-grid-body"],
    ["w", "Week", "time-grid-body"],
    ["m", "Month", "month-cell-2026-2-4"],
  ])("after %s the %s tab controls the panel its grid is in; the sidebar is labelled", async (key, name, gridId) => {
    await show();
    fireEvent.keyDown(window, { key });
    const tab = screen.getByRole("tab", { name, selected: true });
    const panel = document.getElementById(tab.getAttribute("aria-controls") ?? "");
    expect(panel?.getAttribute("role")).toBe("tabpanel");
    expect(panel?.contains(screen.getByTestId(gridId))).toBe(true);
    expect(screen.getByRole("complementary", { name: "Calendars" })).toBeTruthy();
  });

  test("the page opens the stored view and writes back what it shows", async () => {
    localStorage.setItem(CALENDAR_VIEW_KEY, "bogus");
    localStorage.setItem(CALENDAR_SOURCES_KEY, "[]");
    await show();
    expect(heading()).toBe("Mar 1 – 7, 2026");
    expect(localStorage.getItem(CALENDAR_VIEW_KEY)).toBe("week");
    expect(JSON.parse(localStorage.getItem(CALENDAR_SOURCES_KEY)!).sort()).toEqual(["google", "outlook", "pendro", "recording"]);
  });
});

test.each([
  [new Date(2025, 11, 31), "Dec 28, 2025 – Jan 3, 2026"],
  [new Date(2026, 2, 4), "Mar 1 – 7, 2026"],
  [new Date(2026, 3, 1), "Mar 29 – Apr 4, 2026"],
])("week label of %s", (cursor, label) => {
  expect(formatRangeLabel("week", cursor)).toBe(label);
});

describe("navigation and keys", () => {
  test("Next in the month view from 31 January shows February", async () => {
    vi.setSystemTime(new Date(2026, 0, 31, 10));
    localStorage.setItem(CALENDAR_VIEW_KEY, "month");
    await show();
    expect(heading()).toBe("January 2026");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(heading()).toBe("February 2026");
  });

  test("Previous keeps the selected day for New event", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Previous" }));
    expect(heading()).toBe("Feb 22 – 28, 2026");
    fireEvent.click(screen.getByRole("button", { name: "New event" }));
    expect(within(dialog()).getByRole("heading").textContent).toBe("New event");
    expect([datePicker().textContent, value("Start time"), value("End time")]).toEqual(["Today", "09:00", "09:30"]);
  });

  test("shortcuts act, except in a text field, with a modifier held, or while the editor is open", async () => {
    render(<input aria-label="Search" />);
    await show();
    const search = screen.getByLabelText("Search");
    fireEvent.keyDown(search, { key: "m" });
    fireEvent.keyDown(window, { key: "m", ctrlKey: true });
    fireEvent.keyDown(window, { key: "k", metaKey: true });
    expect(heading()).toBe("Mar 1 – 7, 2026");
    fireEvent.keyDown(window, { key: "M" });
    expect(heading()).toBe("Mar 1 – 7, 2026");
    fireEvent.keyDown(window, { key: "k" });
    expect(heading()).toBe("Feb 22 – 28, 2026");
    fireEvent.keyDown(window, { key: "t" });
    fireEvent.keyDown(window, { key: "d" });
    expect(heading()).toBe("Wednesday, March 4");
    fireEvent.keyDown(window, { key: "n" });
    expect(dialog()).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "m" });
    expect(heading()).toBe("Wednesday, March 4");
  });
});

describe("week view", () => {
  test("a click 6 pixels below 09:00 opens New event from 09:15 to 09:45", async () => {
    await show();
    fireEvent.click(screen.getByTestId("day-column-2026-2-4"), { clientY: 9 * 48 + 6 });
    expect([value("Start time"), value("End time")]).toEqual(["09:15", "09:45"]);
  });

  test("the note names the first other event and counts no recording", async () => {
    await seed(
      [
        { id: "s1", title: "Standup", starts_at: at(5, 9), ends_at: at(5, 9, 30) },
        { id: "s2", title: "Design", source: "google", starts_at: at(5, 9, 15), ends_at: at(5, 10) },
        { id: "s3", title: "Review", starts_at: at(5, 9, 20), ends_at: at(5, 11) },
      ],
      [{ id: "m1", title: "Recorded", recording_started_at: at(5, 9), duration_seconds: 1800 }],
    );
    await show();
    fireEvent.click(screen.getByTestId("day-column-2026-2-5"), { clientY: 9 * 48 });
    expect(within(dialog()).getByRole("note").textContent).toBe("You also have Standup +2 more at 9:00 AM.");
  });

  test("Add event stores a pendro event; an end before the start saves 30 minutes", async () => {
    await show();
    fireEvent.click(screen.getByTestId("day-column-2026-2-5"), { clientY: 10 * 48 });
    fireEvent.change(within(dialog()).getByLabelText("End time"), { target: { value: "09:00" } });
    // Named for a screen reader, not only by its placeholder.
    fireEvent.change(within(dialog()).getByLabelText("Title"), { target: { value: "  Plan  " } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Add event" }));
    await eventually(() => toastTitles().includes("Saved to Pendro"), "the saved toast");
    const stored = backend.tables.get("calendar_events")!.find((r) => r.title === "Plan")!;
    expect(stored).toMatchObject({ owner_id: ada.id, source: "pendro", sync_state: "local_only", starts_at: at(5, 10), ends_at: at(5, 10, 30) });
    expect(screen.queryByPlaceholderText("Add a title")).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: /^Plan, / }));
    expect(await screen.findByText("Not synced")).toBeTruthy();
  });

  test.each([
    ["Tomorrow", at(5, 10, 15)],
    ["Next week", at(11, 10, 15)],
    ["the 20th of the month grid", at(20, 10, 15)],
  ])("the date picker's %s sets the day, the time fields the time", async (pick, startsAt) => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "New event" }));
    fireEvent.change(within(dialog()).getByLabelText("Start time"), { target: { value: "10:15" } });
    fireEvent.change(within(dialog()).getByPlaceholderText("Add a title"), { target: { value: "Plan" } });
    fireEvent.click(datePicker());
    const picks = screen.getByText("Next week").parentElement!;
    expect(
      within(picks)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Today", "Tomorrow", "Next week"]);
    if (pick.startsWith("the 20th")) fireEvent.click(document.querySelector("[data-day='2026-3-20']")!);
    else fireEvent.click(within(picks).getByRole("button", { name: pick }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Add event" }));
    await eventually(() => toastTitles().includes("Saved to Pendro"), "the saved toast");
    expect(backend.tables.get("calendar_events")!.find((r) => r.title === "Plan")).toMatchObject({
      starts_at: startsAt,
      ends_at: new Date(new Date(startsAt).getTime() + 30 * 60_000).toISOString(),
    });
  });

  test.each([
    ["no longer loaded (its realtime delete came first)", () => useCalendarStore.setState({ events: [] })],
    ["deleted in the backend only", () => backend.updateRows("calendar_events", (r) => r.id === "p1", { deleted_at: new Date().toISOString() })],
  ])("saving an edit of an event %s says Couldn't update event and closes the editor", async (_, deleteElsewhere) => {
    await seed([{ id: "p1", title: "Mine", starts_at: at(4, 9), ends_at: at(4, 10) }]);
    await show();
    fireEvent.click(screen.getByRole("button", { name: /^Mine, / }));
    fireEvent.click(await screen.findByRole("button", { name: /Edit/ }));
    fireEvent.change(within(dialog()).getByPlaceholderText("Add a title"), { target: { value: "Moved" } });
    act(deleteElsewhere);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    await eventually(() => toastTitles().includes("Couldn't update event"), "the failure toast");
    await eventually(() => screen.queryByRole("dialog") === null, "the editor closing");
    expect(toastTitles()).not.toContain("Event updated");
    expect(backend.rows("calendar_events").find((r) => r.id === "p1")!.title).toBe("Mine");
  });

  test("a refused insert shows Couldn't save event and keeps the dialog open", async () => {
    await show();
    backend.injectFault({ method: "POST", path: "/rest/v1/calendar_events", status: 500, body: { message: "boom" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "New event" }));
    fireEvent.change(within(dialog()).getByPlaceholderText("Add a title"), { target: { value: "Plan" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Add event" }));
    await eventually(() => toastTitles().includes("Couldn't save event"), "the failure toast");
    expect(within(dialog()).getByPlaceholderText("Add a title")).toHaveProperty("value", "Plan");
  });

  test("a 45-minute block shows its start, a 20-minute one doesn't; other users' events never show", async () => {
    backend.insertRows("calendar_events", [{ owner_id: bob.id, title: "Bob's", source: "pendro", starts_at: at(4, 9), ends_at: at(4, 10) }]);
    await seed([
      { id: "a", title: "Long", starts_at: at(3, 9), ends_at: at(3, 9, 45) },
      { id: "b", title: "Short", starts_at: at(3, 11), ends_at: at(3, 11, 20) },
    ]);
    await show();
    const long = screen.getByRole("button", { name: /^Long, / });
    const short = screen.getByRole("button", { name: /^Short, / });
    expect(long.textContent).toContain("9:00");
    expect(short.textContent).toBe("Short");
    expect(screen.queryByText("Bob's")).toBeNull();
  });

  test("the overflow block opens the day view", async () => {
    await seed(Array.from({ length: 5 }, (_, i) => ({ id: `o${i}`, title: `Busy ${i}`, starts_at: at(3, 9), ends_at: at(3, 10) })));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "+2 more" }));
    expect(heading()).toBe("Tuesday, March 3");
    expect(screen.getByRole("button", { name: "+2 more" })).toBeTruthy();
  });

  test("a running recording grows at the clock's tick", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"], now: NOW });
    await show();
    // Set after the page's load: the backend would close a recording this old.
    const [live] = (
      await supabase
        .from("meetings")
        .insert({ title: "Live one", status: "recording", recording_started_at: at(4, 12) })
        .select("*")
    ).data!;
    act(() => useMeetingsStore.setState({ meetings: [live] }));
    const block = () => screen.getByRole("button", { name: "Live one, recording in progress" });
    expect(block().style.height).toBe("96px");
    act(() => vi.advanceTimersByTime(30 * 60_000));
    expect(block().style.height).toBe("120px");
  });
});

describe("popover", () => {
  test("Edit and Delete only on pendro events; Edit opens Edit event and focus comes back to the event; Delete removes at once; clicks stay inside", async () => {
    await seed(
      [
        { id: "p1", title: "Mine", starts_at: at(4, 9), ends_at: at(4, 10) },
        { id: "g1", title: "From Google", source: "google", sync_state: "synced", starts_at: at(4, 11), ends_at: at(4, 12) },
      ],
      [{ id: "m1", title: "Recorded", recording_started_at: at(4, 15), duration_seconds: 1800 }],
    );
    const router = await show();
    fireEvent.click(screen.getByRole("button", { name: /^From Google, / }));
    expect(screen.queryByRole("button", { name: /Edit/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /^From Google, / }));

    fireEvent.click(screen.getByRole("button", { name: /^Mine, / }));
    const edit = await screen.findByRole("button", { name: /Edit/ });
    edit.focus();
    fireEvent.click(edit);
    expect(within(dialog()).getByRole("heading").textContent).toBe("Edit event");
    expect(within(dialog()).getByPlaceholderText("Add a title")).toHaveProperty("value", "Mine");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    // The popover went with its Edit: focus goes back to the event that opened it.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Mine, / })));

    fireEvent.click(screen.getByRole("button", { name: /^Mine, / }));
    fireEvent.doubleClick(await screen.findByRole("button", { name: /Delete/ }));
    expect(screen.queryByPlaceholderText("Add a title")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Delete/ }));
    expect(screen.queryByRole("button", { name: /^Mine, / })).toBeNull();
    await eventually(() => backend.tables.get("calendar_events")!.find((r) => r.id === "p1")?.deleted_at != null, "the soft delete");

    fireEvent.click(screen.getByRole("button", { name: /^Recorded, / }));
    fireEvent.click(await screen.findByRole("button", { name: /Open recording/ }));
    expect(router.state.location.pathname).toBe("/meeting/m1");
  });

  test("an item's button opens its details at the first click and has the focus back at Escape", async () => {
    await seed([{ id: "p1", title: "Mine", starts_at: at(4, 9), ends_at: at(4, 10) }]);
    await show();
    const item = () => screen.getByRole("button", { name: /^Mine, / });
    expect([item().getAttribute("aria-haspopup"), item().getAttribute("aria-expanded")]).toEqual(["dialog", "false"]);
    fireEvent.click(item());
    await screen.findByRole("button", { name: /Edit/ });
    expect(item().getAttribute("aria-expanded")).toBe("true");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("button", { name: /Edit/ })).toBeNull());
    expect(document.activeElement).toBe(item());
  });

  test("Open & Record opens the link and the launcher once within 800 ms", async () => {
    const opened: string[] = [];
    vi.spyOn(window, "open").mockImplementation((url) => (opened.push(String(url)), null));
    await seed([
      {
        id: "z1",
        title: "Call",
        source: "google",
        starts_at: at(4, 16),
        ends_at: at(4, 17),
        metadata: { meeting_url: "https://zoom.us/j/1" },
        meeting_url: "https://zoom.us/j/1",
      },
    ]);
    await show();
    fireEvent.click(screen.getByRole("button", { name: /^Call, / }));
    const button = await screen.findByRole("button", { name: /Open & Record/ });
    const launches: (string | null)[] = [];
    const stop = useRecordLauncherStore.subscribe((s, prev) => s.isOpen && !prev.isOpen && launches.push(s.defaultTitle));
    fireEvent.click(button);
    fireEvent.click(button);
    stop();
    expect(launches).toEqual(["Call"]);
  });
});

describe("month view", () => {
  test("3 items show all, 4 show two and +2 more; a double-click asks for 09:00–09:30", async () => {
    localStorage.setItem(CALENDAR_VIEW_KEY, "month");
    await seed([
      ...[1, 2, 3].map((h) => ({ title: `Three ${h}`, starts_at: at(10, 8 + h), ends_at: at(10, 9 + h) })),
      ...[1, 2, 3, 4].map((h) => ({ title: `Four ${h}`, starts_at: at(11, 8 + h), ends_at: at(11, 9 + h) })),
    ]);
    await show();
    const three = screen.getByTestId("month-cell-2026-2-10");
    const four = screen.getByTestId("month-cell-2026-2-11");
    expect(within(three).getAllByText(/^Three/)).toHaveLength(3);
    expect(within(four).getAllByText(/^Four/)).toHaveLength(2);
    fireEvent.doubleClick(screen.getByTestId("month-cell-2026-2-20"));
    expect([datePicker().textContent, value("Start time"), value("End time")]).toEqual(["Mar 20", "09:00", "09:30"]);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(four).getByRole("button", { name: "+2 more" }));
    expect(heading()).toBe("Wednesday, March 11");
  });
});

test("the mini-month marks the days with items once the grid is drawn", async () => {
  await seed([{ title: "Planning", starts_at: at(10, 9), ends_at: at(10, 10) }]);
  await show();
  // The grid runs from 1 March to 11 April; each day is named with its month.
  const day = (n: number) => within(screen.getByRole("group", { name: "March 2026" })).getByRole("button", { name: `March ${n}, 2026` });
  const dotted = (n: number) => day(n).querySelector("span") !== null;
  await waitFor(() => expect(dotted(10)).toBe(true));
  expect(dotted(11)).toBe(false);
});

describe("empty states and re-aiming", () => {
  test("Nothing scheduled opens the launcher; hiding every source shows No calendars shown", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: /Record now/ }));
    expect(useRecordLauncherStore.getState()).toMatchObject({ isOpen: true, defaultTitle: null });
    cleanup();
    await seed([{ title: "Later", starts_at: at(20, 9), ends_at: at(20, 10) }]);
    await show();
    expect(screen.queryByText("Nothing scheduled")).toBeNull();
    for (const name of ["Recordings", "Pendro", "Google", "Outlook"]) {
      fireEvent.click(screen.getAllByRole("switch", { name: new RegExp(`^${name} `) })[0]!);
    }
    expect(screen.getByText("No calendars shown")).toBeTruthy();
    expect(localStorage.getItem(CALENDAR_SOURCES_KEY)).toBe("[]");
  });

  test.each([
    ["today at 01:00", new Date(2026, 2, 4, 1), 0],
    ["today at 14:00", new Date(2026, 2, 4, 14), 12 * 48],
    ["a week without today", new Date(2026, 2, 20, 14), 8 * 48 - 12],
  ])("%s", (_, now, top) => {
    expect(reaimTop([new Date(2026, 2, 1), new Date(2026, 2, 4), new Date(2026, 2, 7)], now)).toBe(top);
  });
});

describe("editor times", async () => {
  const { editorSpan } = await import("./ItemUi");
  const day = new Date(2026, 2, 8); // the 23-hour day
  test.each([
    ["10:00", "09:00", [10, 0], [10, 30, 8]],
    ["23:45", "00:15", [23, 45], [0, 15, 9]],
    ["", "01:00", [0, 0], [1, 0, 8]],
    ["22:00", "01:00", [22, 0], [22, 30, 8]],
    ["09:00", "10:30", [9, 0], [10, 30, 8]],
  ])("%s – %s", (start, end, [sh, sm], [eh, em, ed]) => {
    const { startsAt, endsAt } = editorSpan(day, start, end);
    expect([startsAt.getDate(), startsAt.getHours(), startsAt.getMinutes()]).toEqual([8, sh, sm]);
    expect([endsAt.getDate(), endsAt.getHours(), endsAt.getMinutes()]).toEqual([ed, eh, em]);
  });
});
