// The pre-meeting notifier against the fake backend and the fake shell, and
// the microphone-on prompt; the clock is fixed.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { quietConsole } from "../testing/console";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
// The failing-banner case logs the refusal it provokes.
quietConsole("debug", /^show_meeting_banner failed/);
const { supabase } = await import("../core/backend/client");
const { enterFakeShell } = await import("../testing/fake-shell");
const background = await import("./background");
const { looksLikeMeeting, scanUpcomingMeetings, PENDING_MEETING_NAV_KEY, takePendingMeetingNav } = background;
type TestShell = import("../testing/fake-shell").TestShell;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const NOW = Date.now();
const at = (ms: number) => new Date(NOW + ms).toISOString();
const MIN = 60_000;

let shell: TestShell;
beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  // The signed-in session lives in storage too: only this job's keys go.
  for (const key of Object.keys(window.localStorage)) if (key.startsWith("pendro:")) window.localStorage.removeItem(key);
  vi.useFakeTimers({ toFake: ["Date"], now: NOW });
  shell = enterFakeShell("main").answer("show_meeting_banner", null);
});
afterEach(() => {
  shell.leave();
  vi.useRealTimers();
  for (const table of ["meetings", "calendar_events"]) backend.rows(table).length = 0;
});

describe("looksLikeMeeting", () => {
  test.each([
    ["Quarterly review", "", true],
    ["Reviewer training", "", false],
    ["1:1 weekly", "", true],
    ["Team stand-up", null, true],
    ["Dentist", "", false],
    ["Dentist", "dial in at https://zoom.us/j/1", true],
    ["Lunch", "Meet.Google.com/abc-defg", true],
    ["Recall the order", "", false],
    ["", "SYNC with finance", true],
    [null, null, false],
  ])("%j with notes %j: %s", (title, notes, expected) => {
    expect(looksLikeMeeting(title, notes)).toBe(expected);
  });
});

describe("a scan", () => {
  const banners = () => shell.argsOf("show_meeting_banner");

  test.each([
    {
      name: "a scheduled meeting 5 min 29 s ahead",
      meeting: { title: "Planning", starts_at: at(5 * MIN + 29_000) },
      banner: { title: "Planning", minutesUntil: 5, variant: "plain", source: "meeting", meetingUrl: null },
    },
    { name: "a scheduled meeting 5 min 30 s ahead", meeting: { title: "Planning", starts_at: at(5 * MIN + 30_000) }, banner: null },
    {
      name: "an untitled scheduled meeting",
      meeting: { title: "  ", starts_at: at(MIN) },
      banner: { title: "Untitled meeting", minutesUntil: 1, source: "meeting" },
    },
    { name: "a meeting that already started", meeting: { title: "Late", starts_at: at(-MIN) }, banner: null },
    {
      name: "an event with a safe video link 10 min ahead",
      event: { title: "Dentist", starts_at: at(10 * MIN), metadata: { meeting_url: "https://zoom.us/j/1" } },
      banner: { title: "Dentist", minutesUntil: 10, variant: "video", source: "event", meetingUrl: "https://zoom.us/j/1" },
    },
    {
      name: "an event with a loopback link",
      event: { title: "Dentist", starts_at: at(2 * MIN), metadata: { meeting_url: "http://127.0.0.1/x" } },
      banner: null,
    },
    {
      name: "a plain event with meeting words 5 min ahead",
      event: { title: "Quarterly review", starts_at: at(5 * MIN) },
      banner: { title: "Quarterly review", minutesUntil: 5, variant: "plain", source: "event", meetingUrl: null },
    },
    { name: "a plain event with meeting words 7 min ahead", event: { title: "Quarterly review", starts_at: at(7 * MIN) }, banner: null },
    { name: "a plain event without meeting words", event: { title: "Dentist", starts_at: at(MIN) }, banner: null },
    {
      name: "an untitled event whose notes say call",
      event: { title: "", notes: "call with Sam", starts_at: at(3 * MIN) },
      banner: { title: "Upcoming meeting", variant: "plain", source: "event" },
    },
    { name: "a deleted event", event: { title: "Sync", starts_at: at(MIN), deleted_at: at(-MIN) }, banner: null },
    { name: "another user's meeting", meeting: { title: "Bob's sync", owner_id: bob.id, starts_at: at(MIN) }, banner: null },
  ])("$name", async ({ meeting, event, banner }) => {
    const [row] = meeting
      ? backend.insertRows("meetings", [{ owner_id: ada.id, status: "scheduled", ...meeting }])
      : backend.insertRows("calendar_events", [{ owner_id: ada.id, ...event }]);
    await scanUpcomingMeetings();
    await scanUpcomingMeetings();
    if (!banner) {
      expect(banners()).toEqual([]);
      return;
    }
    expect(banners()).toEqual([expect.objectContaining({ meetingId: row!.id, ...banner })]);
    expect(window.localStorage.getItem(PENDING_MEETING_NAV_KEY)).toBe(banner.source === "meeting" ? row!.id : null);
  });

  test("a failing banner still marks the item announced; deleting the key lets it be announced again", async () => {
    shell.answer("show_meeting_banner", () => {
      throw "no banner";
    });
    const [row] = backend.insertRows("meetings", [{ owner_id: ada.id, status: "scheduled", title: "Planning", starts_at: at(MIN) }]);
    await scanUpcomingMeetings();
    await scanUpcomingMeetings();
    expect(banners()).toHaveLength(1);
    window.localStorage.removeItem(`pendro:notified:plain:meeting:${row!.id}`);
    await scanUpcomingMeetings();
    expect(banners()).toHaveLength(2);
  });

  test("announced keys older than a day are pruned, newer ones kept", async () => {
    window.localStorage.setItem("pendro:notified:plain:meeting:old", String(NOW - 24 * 60 * MIN - 1));
    window.localStorage.setItem("pendro:notified:plain:meeting:recent", String(NOW - 23 * 60 * MIN));
    window.localStorage.setItem("unrelated", "1");
    await scanUpcomingMeetings();
    expect(window.localStorage.getItem("pendro:notified:plain:meeting:old")).toBeNull();
    expect(window.localStorage.getItem("pendro:notified:plain:meeting:recent")).not.toBeNull();
    expect(window.localStorage.getItem("unrelated")).toBe("1");
  });

  test("the pending navigation is taken once in the main window and left alone by companion windows", () => {
    window.localStorage.setItem(PENDING_MEETING_NAV_KEY, "m-1");
    shell.leave();
    shell = enterFakeShell("meeting-banner");
    expect(takePendingMeetingNav()).toBeNull();
    shell.leave();
    shell = enterFakeShell("main");
    expect(takePendingMeetingNav()).toBe("m-1");
    expect(takePendingMeetingNav()).toBeNull();
  });
});
