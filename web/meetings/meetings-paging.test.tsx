// A heavy user's meetings: more than one read holds. The tiles and the day
// groups' counts are the backend's, every row is reachable, search and the
// filter ask the backend, and another user's meetings never arrive.
import { afterEach, beforeAll, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { MEETINGS_PAGE_LIMIT } = await import("./meetings-reads");
const { isActiveMeeting, isRecordedMeeting, meetingDayBucket, meetingStartedAt } = await import("./meetings-list");
const { meetingMinutes } = await import("./review-text");
const { MeetingsPage } = await import("./MeetingsPage");
const { HIGHLIGHT_CLASS } = await import("../shared/lists/highlight");
const layout = installListLayout({ view: 400, row: 40 });

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const HOUR = 3_600_000;
const now = Date.now();
const at = (ms: number) => new Date(ms).toISOString();
const COUNT = MEETINGS_PAGE_LIMIT + 30;
const STATUSES = ["completed", "completed", "recording", "scheduled", "paused", "failed"];

beforeAll(async () => {
  // Oldest first: "Meeting 0" is the last row of the newest-first list; every fifth started about a day earlier.
  backend.insertRows("meetings", [
    ...Array.from({ length: COUNT }, (_, i) => {
      const start = now - (COUNT - i) * 3 * HOUR;
      return {
        owner_id: ada.id,
        title: i === 2 ? "Quarterly planning" : `Meeting ${i}`,
        description: i === 4 ? "About the (new) budget, v2" : null,
        status: STATUSES[i % STATUSES.length],
        duration_seconds: i % 3 === 0 ? 20 + i * 30 : null,
        starts_at: at(start),
        recording_started_at: i % 5 === 0 ? null : at(start),
        created_at: at(start),
      };
    }),
    { owner_id: bob.id, title: "Bob's call", status: "completed", duration_seconds: 6000, created_at: at(now) },
    { owner_id: bob.id, title: "Bob's live one", status: "recording", created_at: at(now) },
  ]);
  // Lines for every fourth meeting, recorded or not, two each, and for Bob's call.
  const withLines = backend.rows("meetings").filter((m, i) => (m.owner_id === ada.id && i % 4 === 0) || m.title === "Bob's call");
  backend.insertRows(
    "transcripts",
    withLines.flatMap((m) => [0, 1].map((chunk_index) => ({ meeting_id: m.id, chunk_index, text: `Line ${chunk_index}` }))),
  );
  await useAuthStore.getState().init();
  await useAuthStore.getState().signIn({ email: ada.email, password: PASSWORD });
});
afterEach(async () => {
  cleanup();
  await eventually(() => !useMeetingsStore.getState().isLoading, "the meetings load");
});

function show(at = "/meetings") {
  renderRoute(
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <MeetingsPage />
    </div>,
    at,
    "/meetings",
  );
}
// What the backend holds of Ada's, counted here from its rows.
const adas = () => backend.rows("meetings").filter((r) => r.owner_id === ada.id) as never[] as Parameters<typeof isActiveMeeting>[0][];
/** The minutes of every second Ada's recorded meetings captured, as an English reader writes them. */
const capturedMinutes = () =>
  meetingMinutes(
    adas()
      .filter(isRecordedMeeting)
      .reduce((sum, m) => sum + (m.duration_seconds ?? 0), 0),
  )?.toLocaleString("en-US") ?? "0";
const tile = (label: string) => screen.getByTestId(`tile-${label}`);
const tileValue = (label: string) => tile(label).querySelector("[data-testid=tile-value]")!.textContent;
const headings = () =>
  Object.fromEntries(
    screen.getAllByTestId("meeting-group").map((h) => [h.getAttribute("data-group"), h.querySelector("[data-testid=group-count]")?.textContent]),
  );
const expectedGroups = (keep: (m: ReturnType<typeof adas>[number]) => boolean = () => true) => {
  const counts = new Map<string, number>();
  for (const m of adas().filter(keep)) {
    const bucket = meetingDayBucket(meetingStartedAt(m), new Date());
    counts.set(bucket, (counts.get(bucket) ?? 0) + 1);
  }
  return counts;
};
const plural = (n: number | undefined) => `${n} ${n === 1 ? "meeting" : "meetings"}`;
const scrollToEnd = () => {
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
};

test("the tiles and the day groups' counts are the backend's; Show more reads on until the oldest meeting is reached", async () => {
  show();
  // Counted from the rows as they are when the tiles settle (the store's reaper may move a status meanwhile).
  const recorded = () => adas().filter(isRecordedMeeting);
  await waitFor(() => expect(tileValue("Recordings")).toBe(String(recorded().length)));
  expect(tile("Recordings").textContent).toContain(`${capturedMinutes()} min captured`);
  expect(tileValue("Active")).toBe(String(adas().filter(isActiveMeeting).length));
  // The meetings that have lines, whatever their status; Bob's not among them.
  const transcribed = new Set(backend.rows("transcripts").map((t) => t.meeting_id));
  expect(tileValue("With transcripts")).toBe(String(adas().filter((m) => transcribed.has(m.id)).length));
  expect(adas().filter((m) => transcribed.has(m.id) && !isRecordedMeeting(m)).length).toBeGreaterThan(0);
  expect(recorded().length).toBeGreaterThan(MEETINGS_PAGE_LIMIT / 3);

  // Before the rest is read every heading shown counts its whole group.
  const groups = expectedGroups();
  await waitFor(() => expect(Object.values(headings()).every((text) => text !== undefined)).toBe(true));
  expect(headings()).toEqual(Object.fromEntries(Object.keys(headings()).map((g) => [g, plural(groups.get(g))])));

  const reads = () =>
    backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "GET" && r.query.get("select") === "*" && r.query.has("offset")).length;
  fireEvent.click(await screen.findByRole("button", { name: "Show more" }));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Show more" })).toBeNull());
  expect(reads()).toBe(2);
  scrollToEnd();
  await screen.findByText("Meeting 0");
  expect(screen.getAllByTestId("meeting-row").length).toBeLessThan(40);
  expect(screen.queryByText("Bob's call")).toBeNull();
});

test.each([
  ["a title beyond the first read", "QUARTERLY plan", "Quarterly planning"],
  ["a description, with brackets and a comma typed", "(new) budget,", "Meeting 4"],
])("search asks the backend: %s", async (_, typed, found) => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.change(screen.getByPlaceholderText("Search by title or description…"), { target: { value: typed } });
  await screen.findByText(found);
  await waitFor(() => expect(screen.getAllByTestId("meeting-row")).toHaveLength(1));
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  await waitFor(() => expect(Object.values(headings())).toEqual(["1 meeting"]));
});

test("the Active filter asks the backend: every active meeting, the oldest too, and its groups counted", async () => {
  show();
  await screen.findByRole("button", { name: "Show more" });
  fireEvent.click(screen.getByRole("button", { name: "Active" }));
  const active = adas().filter(isActiveMeeting);
  const groups = expectedGroups(isActiveMeeting);
  await waitFor(() => expect(Object.keys(headings()).every((g) => headings()[g] === plural(groups.get(g)))).toBe(true));
  expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  scrollToEnd();
  const oldest = active.reduce((a, b) => (a.created_at < b.created_at ? a : b));
  await screen.findByText(oldest.title!);
  expect(screen.queryByText("Bob's live one")).toBeNull();
  // The tiles don't follow the filter.
  expect(tileValue("Active")).toBe(String(active.length));
});

test("a highlighted meeting out of view is scrolled to, drawn and flashed", async () => {
  Element.prototype.scrollIntoView = () => undefined;
  const target = adas().find((m) => m.title === "Meeting 60")!;
  show(`/meetings?highlight=${target.id}`);
  const row = await screen.findByText("Meeting 60");
  await waitFor(() => expect(row.closest("[data-testid=meeting-row]")!.classList.contains(HIGHLIGHT_CLASS)).toBe(true));
  expect(screen.queryByText(`Meeting ${COUNT - 1}`)).toBeNull();
});

test.each([
  ["the backend's sum", true],
  ["durations read a page at a time, where the backend answers no sums", false],
])("the tiles are counted once a visit, in as many reads with ten times the meetings: %s", async (_, sums) => {
  backend.aggregatesEnabled = sums;
  // The tiles' reads: their count reads (the groups' carry a logic tree) and the minutes'.
  const tileReads = () =>
    backend
      .requestsTo("/rest/v1/meetings")
      .filter((r) => (r.method === "HEAD" && !r.query.has("or")) || (r.query.get("select") ?? "").includes("duration_seconds")).length;
  let recordings: string | null = null;
  const visit = async () => {
    backend.requests.length = 0;
    show();
    await waitFor(() => expect(tile("Recordings").textContent).toContain(`${capturedMinutes()} min captured`));
    await eventually(() => !useMeetingsStore.getState().isLoading, "the store's load");
    await new Promise((r) => setTimeout(r, 100));
    const reads = tileReads();
    recordings = tileValue("Recordings");
    cleanup();
    return reads;
  };
  try {
    // Four counts and the sum; where sums are refused, the refusal and then the pages.
    const few = await visit();
    expect(few).toBe(sums ? 5 : 6);
    backend.insertRows(
      "meetings",
      Array.from({ length: 10 * COUNT }, (_, i) => ({
        owner_id: ada.id,
        title: `Old meeting ${i}`,
        status: "completed",
        duration_seconds: 45 + i,
        created_at: at(now - 400 * 24 * HOUR - i * 60_000),
      })),
    );
    expect(await visit()).toBe(sums ? few : few + 2);
    // 2,300 more recorded, thousands apart.
    expect(recordings).toMatch(/^\d,\d{3}$/);
  } finally {
    backend.aggregatesEnabled = true;
    backend.deleteRows("meetings", (m) => String(m.title).startsWith("Old meeting"));
  }
});
