// @vitest-environment node
// The meetings list's buckets, counters and order, on a fixed clock.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Meeting } from "../shared/meetings/meetings-store";
import { groupMeetings, meetingDayBucket, meetingTiles, visibleMeetings } from "./meetings-list";

const meeting = (over: Partial<Meeting>): Meeting => ({
  id: over.title ?? "m",
  owner_id: "u",
  workspace_id: null,
  title: "Untitled",
  description: null,
  notes: null,
  kind: "meeting",
  source: "local",
  status: "completed",
  starts_at: "2026-03-10T10:00:00.000Z",
  created_at: "2026-03-10T10:00:00.000Z",
  recording_started_at: null,
  recording_ended_at: null,
  duration_seconds: null,
  participants: null,
  account_id: null,
  visibility: null,
  metadata: null,
  ...over,
});

describe("meetingDayBucket", () => {
  // Berlin: summer time starts on 29 March 2026, a day of 23 hours.
  beforeEach(() => vi.stubEnv("TZ", "Europe/Berlin"));
  afterEach(() => vi.unstubAllEnvs());
  const at = (text: string) => new Date(text);
  const now = () => at("2026-04-15T09:30:00+02:00");
  const daysAgo = (n: number, time = "12:00") => {
    const d = now();
    d.setDate(d.getDate() - n);
    const [h, m] = time.split(":").map(Number);
    d.setHours(h!, m!, 0, 0);
    return d;
  };

  test.each([
    { name: "yesterday 23:59", start: () => daysAgo(1, "23:59"), bucket: "Yesterday" },
    { name: "today 00:00", start: () => daysAgo(0, "00:00"), bucket: "Today" },
    { name: "6 days ago", start: () => daysAgo(6), bucket: "Earlier this week" },
    { name: "7 days ago", start: () => daysAgo(7), bucket: "Earlier this month" },
    { name: "29 days ago", start: () => daysAgo(29), bucket: "Earlier this month" },
    { name: "30 days ago", start: () => daysAgo(30), bucket: "Last 3 months" },
    { name: "89 days ago", start: () => daysAgo(89), bucket: "Last 3 months" },
    { name: "90 days ago", start: () => daysAgo(90), bucket: "Older" },
    { name: "the day summer time began (23 hours)", start: () => at("2026-03-29T12:00:00+02:00"), bucket: "Earlier this month" },
    { name: "tomorrow", start: () => daysAgo(-1, "08:00"), bucket: "Tomorrow" },
    { name: "in 6 days", start: () => daysAgo(-6), bucket: "This week" },
    { name: "in 7 days", start: () => daysAgo(-7), bucket: "Later this month" },
    { name: "in 30 days", start: () => daysAgo(-30), bucket: "Further out" },
  ])("$name: $bucket", ({ start, bucket }) => {
    expect(meetingDayBucket(start(), now())).toBe(bucket);
  });

  test("across the change to summer time a whole day still counts as one", () => {
    // The clock really is Berlin's: that day has 23 hours.
    expect(new Date(2026, 2, 30).getTime() - new Date(2026, 2, 29).getTime()).toBe(23 * 3_600_000);
    const after = at("2026-03-30T00:30:00+02:00");
    expect(meetingDayBucket(at("2026-03-29T00:30:00+01:00"), after)).toBe("Yesterday");
    expect(meetingDayBucket(at("2026-03-28T23:59:00+01:00"), after)).toBe("Earlier this week");
  });

  test("a meeting is placed by its recording start, else starts_at, else created_at", () => {
    const tomorrow = daysAgo(-1).toISOString();
    const groups = groupMeetings(
      [
        meeting({ title: "scheduled", status: "scheduled", starts_at: tomorrow }),
        meeting({ title: "recorded", recording_started_at: daysAgo(1).toISOString(), starts_at: tomorrow }),
        meeting({ title: "bare", starts_at: null as never, created_at: daysAgo(100).toISOString() }),
      ],
      now(),
    );
    expect(groups.map((g) => [g.label, g.meetings.map((m) => m.title)])).toEqual([
      ["Tomorrow", ["scheduled"]],
      ["Yesterday", ["recorded"]],
      ["Older", ["bare"]],
    ]);
  });
});

describe("tiles, filter and search", () => {
  const list = [
    meeting({ title: "Paused sync", status: "paused", description: "quarterly numbers" }),
    meeting({ title: "Live call", status: "recording" }),
    meeting({ title: "Processing", status: "processing" }),
    meeting({ title: "Short", duration_seconds: 20 }),
    meeting({ title: "Long", duration_seconds: 150 }),
    meeting({ title: "No length" }),
    meeting({ title: "Failed", status: "failed", duration_seconds: 600 }),
  ];

  test("tiles count over the whole list: paused is active; 20 s adds a minute; none without a duration", () => {
    expect(meetingTiles(list)).toEqual({ recordings: 3, minutesCaptured: 1 + 3, active: 3 });
  });

  test.each([
    { search: "", filter: "active" as const, titles: ["Paused sync", "Live call", "Processing"] },
    { search: "", filter: "recorded" as const, titles: ["Short", "Long", "No length"] },
    { search: "QUARTERLY", filter: "all" as const, titles: ["Paused sync"], why: "the description is searched" },
    { search: "   ", filter: "all" as const, titles: list.map((m) => m.title) },
    { search: "sync quarterly", filter: "all" as const, titles: ["Paused sync"], why: "title and description are joined by a space" },
    { search: "zzz", filter: "all" as const, titles: [] },
  ])("$search under $filter", ({ search, filter, titles }) => {
    expect(visibleMeetings(list, search, filter).map((m) => m.title)).toEqual(titles);
  });

  test("latest start first; equal starts keep the store's order", () => {
    const sorted = visibleMeetings(
      [meeting({ title: "a" }), meeting({ title: "later", recording_started_at: "2026-03-11T10:00:00.000Z" }), meeting({ title: "b" })],
      "",
      "all",
    );
    expect(sorted.map((m) => m.title)).toEqual(["later", "a", "b"]);
  });
});
