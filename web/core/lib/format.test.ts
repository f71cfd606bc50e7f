// @vitest-environment node
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { cn } from "./cn";
import {
  agoText,
  atHour,
  avatarInitials,
  capitalised,
  formatCount,
  formatDayLabel,
  formatDuration,
  formatTime,
  isSameDay,
  nameInitials,
  shortAgo,
  timeAgo,
  WEEKDAY_INITIALS,
} from "./format";
import { TimeoutError, withTimeout } from "./timeout";

beforeAll(() => {
  // A zone with daylight saving; its 2026 spring change is on Sunday, 8 March.
  process.env.TZ = "America/New_York";
});
afterEach(() => vi.useRealTimers());

describe("formatDuration", () => {
  test.each([
    [0, "0:00"],
    [999, "0:00"],
    [59_999, "0:59"],
    [61_000, "1:01"],
    [307_000, "5:07"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
    [36_005_000, "10:00:05"],
  ])("%i ms → %s", (ms, text) => expect(formatDuration(ms)).toBe(text));
});

describe("formatDayLabel", () => {
  const weekday = (d: Date) => d.toLocaleDateString(undefined, { weekday: "long" });
  const monthDay = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  const withYear = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });

  test.each([
    ["late tonight", "2026-06-10T12:00:00", "2026-06-10T23:59:00", () => "Today"],
    ["tomorrow morning", "2026-06-10T23:30:00", "2026-06-11T06:00:00", () => "Tomorrow"],
    ["yesterday", "2026-06-10T00:10:00", "2026-06-09T23:50:00", () => "Yesterday"],
    ["two days ago", "2026-06-10T12:00:00", "2026-06-08T12:00:00", monthDay],
    ["two days ahead", "2026-06-10T12:00:00", "2026-06-12T12:00:00", weekday],
    ["six days ahead", "2026-06-10T12:00:00", "2026-06-16T12:00:00", weekday],
    ["seven days ahead", "2026-06-10T12:00:00", "2026-06-17T12:00:00", monthDay],
    // 23 hours of wall time pass over the spring change, still one day.
    ["across the spring change", "2026-03-07T12:00:00", "2026-03-08T12:00:00", () => "Tomorrow"],
    ["six days over the change", "2026-03-05T12:00:00", "2026-03-11T00:30:00", weekday],
    ["across the autumn change", "2026-10-31T23:00:00", "2026-11-01T23:30:00", () => "Tomorrow"],
    ["a day of last year", "2026-06-10T12:00:00", "2025-06-10T12:00:00", withYear],
    ["a week ago, across New Year", "2026-01-03T12:00:00", "2025-12-27T12:00:00", withYear],
    ["next year", "2026-12-20T12:00:00", "2027-01-04T12:00:00", withYear],
  ])("%s", (_, now, given, expected) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(now));
    const date = new Date(given);
    expect(formatDayLabel(date)).toBe(expected(date));
    expect(formatDayLabel(date.toISOString())).toBe(expected(date));
    expect(formatDayLabel(date.getTime())).toBe(expected(date));
  });

  test("the zone's daylight saving is in force", () => {
    expect(new Date("2026-03-07T12:00:00").getTimezoneOffset()).toBe(300);
    expect(new Date("2026-03-08T12:00:00").getTimezoneOffset()).toBe(240);
  });

  test("a weekday name and a month-day text differ in kind", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-06-10T12:00:00"));
    expect(formatDayLabel(new Date("2026-06-08T12:00:00"))).toMatch(/\d/);
    expect(formatDayLabel(new Date("2026-06-13T12:00:00"))).not.toMatch(/\d/);
  });
});

test.each([
  [0, "0"],
  [999, "999"],
  [1_366, "1,366"],
  [12_087_752, "12,087,752"],
])("formatCount(%i) is %s in English", (value, text) => expect(formatCount(value)).toBe(text));

describe("days and hours", () => {
  test("isSameDay compares local calendar days", () => {
    expect(isSameDay(new Date("2026-06-10T23:59:00"), new Date("2026-06-11T00:01:00"))).toBe(false);
    expect(isSameDay(new Date("2026-06-10T00:00:00"), new Date("2026-06-10T23:59:59"))).toBe(true);
  });

  test("atHour keeps the day and leaves its argument alone", () => {
    const given = new Date("2026-06-10T08:31:12.345");
    const five = atHour(given);
    expect([five.getDate(), five.getHours(), five.getMinutes(), five.getSeconds(), five.getMilliseconds()]).toEqual([10, 17, 0, 0, 0]);
    expect(atHour(given, 9).getHours()).toBe(9);
    expect(given.getMinutes()).toBe(31);
  });

  test("formatTime shows hour and two-digit minutes", () => {
    expect(formatTime(new Date("2026-06-10T15:05:00"))).toBe(
      new Date("2026-06-10T15:05:00").toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }),
    );
    expect(formatTime(new Date("2026-06-10T15:05:00"))).toContain("05");
  });

  test("formatTime follows a change of zone and reads an invalid date as toLocaleTimeString does", () => {
    const at = new Date("2026-06-10T19:05:00Z");
    const zone = process.env.TZ;
    try {
      for (const tz of ["America/New_York", "Asia/Kolkata", "Europe/Berlin"]) {
        process.env.TZ = tz;
        expect(formatTime(at)).toBe(at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }));
      }
    } finally {
      process.env.TZ = zone;
    }
    expect(formatTime(new Date(Number.NaN))).toBe(new Date(Number.NaN).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }));
  });

  test("weekday initials start on Sunday", () => expect(WEEKDAY_INITIALS.join("")).toBe("SMTWTFS"));
});

describe("withTimeout", () => {
  test("a promise that never settles times out with the label and the limit", async () => {
    vi.useFakeTimers();
    const pending = withTimeout(new Promise<never>(() => undefined), 30_000, "finalizeRecording");
    const outcome = pending.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(29_999);
    let settled = false;
    void outcome.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(TimeoutError);
    expect(error).toMatchObject({ name: "TimeoutError", message: "finalizeRecording timed out after 30000ms" });
  });

  test("settles like the promise within the limit", async () => {
    vi.useFakeTimers();
    const own = new Error("disk full");
    const failing = withTimeout(Promise.reject(own), 1000, "save");
    await expect(failing).rejects.toBe(own);
    await expect(withTimeout(Promise.resolve(7), 1000, "read")).resolves.toBe(7);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a late result after the time-out is ignored", async () => {
    vi.useFakeTimers();
    let finish: (v: string) => void = () => undefined;
    const slow = withTimeout(new Promise<string>((r) => (finish = r)), 100, "slow");
    const outcome = slow.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    finish("late");
    expect(await outcome).toBeInstanceOf(TimeoutError);
  });
});

describe("cn", () => {
  test.each([
    [["px-2", "px-4"], "px-4"],
    [["text-sm", false], "text-sm"],
    [["h-9", { "h-12": true, hidden: false }], "h-12"],
    [[["rounded-lg", null], undefined, "bg-pendro-surface"], "rounded-lg bg-pendro-surface"],
  ])("%j → %s", (values, expected) => expect(cn(...(values as Parameters<typeof cn>))).toBe(expected));
});

describe("shortAgo, timeAgo and nameInitials", () => {
  const now = new Date(2026, 5, 10, 15, 0, 0);
  const before = (seconds: number) => new Date(now.getTime() - seconds * 1000);
  test.each<[string, Date, string]>([
    ["59.9 seconds", new Date(now.getTime() - 59_900), "59s"],
    ["60 seconds", before(60), "1m"],
    ["59 minutes 59 seconds", before(3599), "59m"],
    ["23 hours 59 minutes", before(23 * 3600 + 59 * 60), "23h"],
    ["24 hours", before(24 * 3600), "1d"],
    ["6 days 23 hours", before(6 * 86400 + 23 * 3600), "6d"],
    ["7 days", before(7 * 86400), before(7 * 86400).toLocaleDateString(undefined, { month: "short", day: "numeric" })],
    ["a time ahead of the clock", new Date(now.getTime() + 90_000), "0s"],
  ])("shortAgo of %s", (_, value, text) => {
    expect(shortAgo(value, now)).toBe(text);
  });

  test.each<[string, string | Date, string]>([
    ["29 seconds", before(29), "just now"],
    ["31 seconds", before(31), "1m ago"],
    ["59 minutes 20 seconds", before(59 * 60 + 20), "59m ago"],
    ["59 minutes 40 seconds", before(59 * 60 + 40), "1h ago"],
    ["5 hours 29 minutes", before(5 * 3600 + 29 * 60), "5h ago"],
    ["5 hours 30 minutes", before(5 * 3600 + 30 * 60), formatDayLabel(before(5 * 3600 + 30 * 60))],
    ["a time ahead of the clock", new Date(now.getTime() + 3_600_000), "just now"],
    ["text that is no date", "not a date", ""],
  ])("timeAgo of %s", (_, value, text) => {
    expect(timeAgo(value, now)).toBe(text);
  });

  // People, speakers, participants and brain entities alike.
  test.each<[string | null | undefined, string]>([
    ["  north   star  line ", "NS"],
    ["solo", "S"],
    ["", "?"],
    [null, "?"],
    [undefined, "?"],
    ["Jane Doe", "JD"],
    ["Mary Ann Smith", "MA"],
    ["  leading blank", "LB"],
    ["   ", "?"],
    ["Ada Lovelace Byron", "AL"],
    ["other", "O"],
    ["  two  words ", "TW"],
    ["Ada\tByron", "AB"],
    ["😀 Smile", "😀S"],
  ])("nameInitials of %j", (name, initials) => {
    expect(nameInitials(name)).toBe(initials);
  });

  test("a speaker or participant without words has no initials", () => {
    expect(nameInitials("  ", "")).toBe("");
  });

  test.each([
    ["Ada Lovelace", null, "AL"],
    ["  ada   byron lovelace ", null, "AB"],
    ["Ada King Lovelace", "x@y.z", "AK"],
    ["Cher", "c@x.io", "C"],
    ["   ", "ada@x.io", "?"],
    [null, "ada@x.io", "AD"],
    ["", "", "?"],
    [null, null, "?"],
  ])("avatarInitials of %j / %j is %s", (name, email, initials) => expect(avatarInitials(name, email)).toBe(initials));

  test.each([
    ["member", "Member"],
    ["", ""],
    ["éclair", "Éclair"],
    ["already Up", "Already Up"],
  ])("capitalised(%j) is %j", (text, out) => expect(capitalised(text)).toBe(out));

  test("agoText counts each rung from the rounded count of the one before, halves up", () => {
    const rungs = [
      { per: 1000, under: 5, text: () => "just now" },
      { per: 1, under: 60, text: (s: number) => `${s}s ago` },
      { per: 60, under: 60, text: (m: number) => `${m}m ago` },
    ];
    const beyond = (m: number) => `${Math.round(m / 60)}h ago`;
    expect([4_499, 4_500, 59_499, 89_000, 90_000, 3_569_000, 3_570_000].map((ms) => agoText(ms, rungs, beyond))).toEqual([
      "just now",
      "5s ago",
      "59s ago",
      "1m ago",
      "2m ago",
      "59m ago",
      "1h ago",
    ]);
  });
});
