// The dashboard against the fake backend: the facts banner, the upcoming
// calls' empty and loading states, open action items, recent recordings and
// the voice memo.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { enterFakeShell } = await import("../testing/fake-shell");
const { useCalendarStore } = await import("./calendar-store");
const { DashboardPage } = await import("./Dashboard");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const meeting = (row: Record<string, unknown>) => backend.insertRows("meetings", [{ owner_id: ada.id, status: "completed", ...row }])[0]!.id as string;
const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();
const calendarEvent = (startsAt: Date, extra: Record<string, unknown> = {}) =>
  ({
    id: crypto.randomUUID(),
    title: "Call",
    notes: null,
    startsAt,
    endsAt: new Date(startsAt.getTime() + 1_800_000),
    source: "pendro",
    syncState: "local_only",
    meetingUrl: "https://zoom.us/j/1",
    ...extra,
  }) as never;

function show() {
  return renderRoute(<DashboardPage />, "/");
}

beforeEach(async () => {
  backend.tables.set("meetings", []);
  backend.tables.set("action_items", []);
  useToastStore.setState({ toasts: [] });
  useMeetingsStore.setState({ meetings: [] });
  useCalendarStore.setState({ events: [], isLoading: false });
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: ada.id } as never, profile: null });
});
afterEach(() => {
  cleanup();
  backend.clearFaults();
});

describe("the pending facts banner", () => {
  test.each([
    [0, null],
    [1, "Pendro picked up 1 new thing about you"],
    [3, "Pendro picked up 3 new things about you"],
  ])("%i pending facts: %s", async (n, text) => {
    const facts = Array.from({ length: n }, (_, i) => ({ id: `f${i}`, key: "k", value: "v" }));
    useAuthStore.setState({ profile: { profileFactsPending: facts } as never });
    const { at } = show();
    const banner = screen.queryByTestId("pending-facts-banner");
    if (text === null) return expect(banner).toBeNull();
    expect(banner!.textContent).toContain(text);
    fireEvent.click(banner!);
    expect(at()).toBe("/profile-context/review");
  });
});

describe("the upcoming calls' other states", () => {
  const soon = () => new Date(Date.now() + 3_600_000);
  test.each([
    ["an empty store", () => ({ events: [], isLoading: false }), "No calendar connected yet"],
    [
      "events outside the week only",
      () => ({ events: [calendarEvent(new Date(Date.now() + 9 * 86_400_000))], isLoading: false }),
      "No meetings in the next 7 days",
    ],
    [
      "events in the week that aren't online meetings",
      () => ({ events: [calendarEvent(soon(), { meetingUrl: null })], isLoading: false }),
      "No meetings in the next 7 days",
    ],
    ["a load with nothing to list", () => ({ events: [], isLoading: true }), "skeleton"],
    ["a load with a call listed", () => ({ events: [calendarEvent(soon())], isLoading: true }), "call"],
  ])("%s", (_, state, shown) => {
    useCalendarStore.setState(state());
    show();
    const card = screen.getByTestId("upcoming-calls");
    expect(within(card).queryAllByTestId("upcoming-skeleton")).toHaveLength(shown === "skeleton" ? 3 : 0);
    expect(within(card).queryAllByTestId("upcoming-call")).toHaveLength(shown === "call" ? 1 : 0);
    const empty = within(card).queryByTestId("upcoming-empty");
    if (shown === "skeleton" || shown === "call") return expect(empty).toBeNull();
    expect(empty!.textContent).toContain(shown);
    expect(within(empty!).queryByRole("button", { name: "Connect calendar" }) !== null).toBe(shown === "No calendar connected yet");
  });
});

describe("open action items", () => {
  test("the 6 newest pending or accepted items with their meeting's title, never dismissed ones", async () => {
    const named = meeting({ title: "Roadmap" });
    const untitled = meeting({ title: null });
    backend.insertRows("action_items", [
      ...Array.from({ length: 6 }, (_, i) => ({ meeting_id: named, title: `Old ${i}`, state: "accepted", created_at: minutesAgo(100 + i) })),
      { meeting_id: untitled, title: "Newest", state: "pending", created_at: minutesAgo(1) },
      { meeting_id: named, title: "Dropped", state: "dismissed", created_at: minutesAgo(0) },
    ]);
    show();
    const card = screen.getByTestId("open-action-items");
    await within(card).findByText("Newest");
    expect(
      within(card)
        .getAllByTestId("open-action-item")
        .map((row) => row.firstChild!.textContent),
    ).toEqual(["Newest", "Old 0", "Old 1", "Old 2", "Old 3", "Old 4"]);
    expect(within(card).getAllByTestId("action-item-details")[0]!.textContent).toBe("Untitled meeting");
    expect(within(card).getAllByTestId("action-item-details")[1]!.textContent).toBe("Roadmap");
  });

  test("none: the empty text", async () => {
    show();
    await within(screen.getByTestId("open-action-items")).findByText("No open action items. Record a meeting to surface some.");
  });
});

describe("recent recordings", () => {
  test("the newest completed, failed and paused meetings with their lines; no other status", async () => {
    const ids: Record<string, string> = {};
    for (const [title, status, created, duration] of [
      ["Live", "recording", 1, null],
      ["Crunching", "processing", 2, null],
      ["Planned", "scheduled", 3, null],
      ["Thrown away", "discarded", 4, null],
      ["Broke", "failed", 5, null],
      ["Half done", "paused", 6, 30],
      ["Just paused", "paused", 7, null],
      ["Standup", "completed", 8, 90 * 60],
      ["Too old", "completed", 9, null],
    ] as const)
      ids[title] = meeting({ title, status, created_at: minutesAgo(created), recording_started_at: minutesAgo(created), duration_seconds: duration });
    // The live one is the running session's, so the visit's reaping spares it.
    const shell = enterFakeShell("main").answer("current_session_meeting_id", ids.Live);
    show();
    await waitFor(() => expect(screen.queryAllByTestId("recent-recording")).toHaveLength(4));
    const tiles = screen
      .getAllByTestId("recent-recording")
      .map((tile) => [tile.querySelector("span")!.textContent, within(tile).getByTestId("recording-line").textContent]);
    expect(tiles.map(([title]) => title)).toEqual(["Broke", "Half done", "Just paused", "Standup"]);
    expect(tiles[0]![1]).toBe("Didn't finish saving — tap to review");
    expect(tiles[1]![1]).toBe("Paused · tap to resume · 1m so far");
    expect(tiles[2]![1]).toBe("Paused · tap to resume");
    expect(tiles[3]![1]).toMatch(/^(Today|Yesterday) · .+ · 90m$/);
    expect(backend.rows("meetings").find((m) => m.id === ids.Live)!.status).toBe("recording");
    shell.leave();
  });
});

describe("the voice memo", () => {
  test("Start creates a solo meeting “Voice memo” and opens it", async () => {
    const { at } = show();
    fireEvent.click(within(screen.getByTestId("voice-memo")).getByRole("button", { name: "Start" }));
    await eventually(() => at().startsWith("/meeting/"), "the meeting page");
    const created = backend.rows("meetings").find((m) => at() === `/meeting/${m.id}`);
    expect(created).toMatchObject({ title: "Voice memo", kind: "solo", status: "recording", owner_id: ada.id });
  });

  test("with a recording running nothing is created", async () => {
    const shell = enterFakeShell("main").answer("current_session_meeting_id", "running-meeting");
    try {
      show();
      const before = backend.rows("meetings").length;
      fireEvent.click(within(screen.getByTestId("voice-memo")).getByRole("button", { name: "Start" }));
      await waitFor(() => expect(toasts()).toContainEqual(["Couldn't start voice memo", "recording is already in progress"]));
      expect(backend.rows("meetings")).toHaveLength(before);
    } finally {
      shell.leave();
    }
  });

  test("a refused insert shows the toast and the page stays", async () => {
    backend.injectFault({ method: "POST", path: "/rest/v1/meetings", status: 403, body: { message: "insert refused", code: "42501" } });
    const { at } = show();
    fireEvent.click(within(screen.getByTestId("voice-memo")).getByRole("button", { name: "Start" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't start voice memo", "insert refused"]));
    expect(at()).toBe("/");
  });
});
