// @vitest-environment node
// In a zone with daylight saving: clocks go forward on 8 March 2026 and back on 1 November 2026.
process.env.TZ = "America/New_York";

import { describe, expect, it } from "vitest";
import type { Meeting } from "../../shared/meetings/meetings-store";
import type { CalendarEvent } from "../calendar-store";
import {
  addDays,
  blockHeight,
  buildCalendarItems,
  CALENDAR_SOURCES,
  clipToDay,
  countBySource,
  dayKey,
  daysWithItems,
  earliestByDay,
  itemsByDay,
  earliestItems,
  isAllDaySpan,
  itemsOnDay,
  layoutAllDayRow,
  layoutDayEvents,
  meetingEnd,
  monthGridDays,
  startOfDay,
  startOfWeek,
  topForTime,
  visibleDays,
  visibleItems,
  type CalendarItem,
} from "./model";

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);
const MON = (h: number, mi = 0) => at(2026, 3, 2, h, mi);

let seq = 0;
function item(start: Date, end: Date, extra: Partial<CalendarItem> = {}): CalendarItem {
  seq += 1;
  return {
    key: `event:${seq}`,
    kind: "event",
    title: `Item ${seq}`,
    start,
    end,
    allDay: isAllDaySpan(start, end),
    sourceKey: "pendro",
    eventId: String(seq),
    meetingUrl: null,
    notes: null,
    ...extra,
  };
}

function event(id: string, title: string | null, startsAt: Date, endsAt: Date, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return { id, title, notes: null, startsAt, endsAt, source: "pendro", syncState: "local_only", meetingUrl: null, ...extra };
}

function meeting(id: string, title: string | null, start: Date, extra: Partial<Meeting> = {}): Meeting {
  return {
    id,
    owner_id: "u1",
    workspace_id: null,
    title,
    description: null,
    notes: null,
    kind: "meeting",
    source: "manual",
    status: "completed",
    starts_at: start.toISOString(),
    created_at: start.toISOString(),
    recording_started_at: start.toISOString(),
    recording_ended_at: null,
    duration_seconds: 1800,
    participants: null,
    account_id: null,
    visibility: null,
    metadata: null,
    ...extra,
  };
}

const shape = (blocks: ReturnType<typeof layoutDayEvents>) =>
  blocks.map((b) => ({ key: b.key, left: b.leftPct, width: b.widthPct, top: b.topPx, height: b.heightPx }));

describe("layoutDayEvents", () => {
  it("puts overlapping items in lanes and lets a freed lane be reused", () => {
    const [a, b, c] = [item(MON(9), MON(10)), item(MON(9, 30), MON(10, 30)), item(MON(10), MON(11))];
    const blocks = layoutDayEvents([a, b, c], MON(0));
    expect(shape(blocks)).toEqual([
      { key: a.key, left: 0, width: 50, top: 432, height: 48 },
      { key: b.key, left: 50, width: 50, top: 456, height: 48 },
      { key: c.key, left: 0, width: 50, top: 480, height: 48 },
    ]);
  });

  it("keeps touching items in separate groups at full width, and the longer of two equal starts first", () => {
    const [a, b] = [item(MON(9), MON(10)), item(MON(10), MON(11))];
    expect(layoutDayEvents([a, b], MON(0)).map((x) => [x.leftPct, x.widthPct])).toEqual([
      [0, 100],
      [0, 100],
    ]);
    const [short, long] = [item(MON(9), MON(9, 30)), item(MON(9), MON(11))];
    expect(layoutDayEvents([short, long], MON(0)).map((x) => x.key)).toEqual([long.key, short.key]);
  });

  it.each([
    { n: 4, running: false, drawn: [0, 25, 50, 75], more: null },
    { n: 5, running: false, drawn: [0, 25, 50], more: 2 },
    { n: 5, running: true, drawn: [0, 25, 50, 75], more: 1 },
  ])("$n equal items (running fifth: $running)", ({ n, running, drawn, more }) => {
    const items = Array.from({ length: n }, (_, i) =>
      item(MON(9), MON(10), running && i === n - 1 ? { status: "recording", kind: "meeting", sourceKey: "recording" } : {}),
    );
    const blocks = layoutDayEvents(items, MON(0));
    const plain = blocks.filter((b) => b.hiddenCount === undefined);
    expect(plain.map((b) => b.leftPct)).toEqual(drawn);
    expect(plain.every((b) => b.widthPct === 25)).toBe(true);
    const overflow = blocks.find((b) => b.hiddenCount !== undefined);
    if (more === null) {
      expect(overflow).toBeUndefined();
      return;
    }
    expect(overflow).toMatchObject({
      key: `overflow:${items[3]!.key}`,
      title: `+${more} more`,
      hiddenCount: more,
      leftPct: 75,
      widthPct: 25,
      topPx: 432,
      heightPx: 48,
      zIndex: 40,
    });
    if (running) {
      const recording = plain.find((b) => b.status === "recording")!;
      expect(recording.zIndex).toBeGreaterThan(overflow!.zIndex);
      expect(recording.leftPct).toBe(75);
    }
  });

  it("cuts an item across midnight into both days with clip marks", () => {
    const late = item(MON(23), at(2026, 3, 3, 1));
    const [first] = layoutDayEvents([late], MON(0));
    const [second] = layoutDayEvents([late], at(2026, 3, 3));
    if (!first || !second) throw new Error("a piece on each day");
    expect(first).toMatchObject({ topPx: 23 * 48, heightPx: 48, clippedTop: false, clippedBottom: true });
    expect(second).toMatchObject({ topPx: 0, heightPx: 48, clippedTop: true, clippedBottom: false });
    expect(first.start).toEqual(late.start);
  });

  it.each([10, 1])("draws a %i-minute item 22 pixels tall", (minutes) => {
    expect(layoutDayEvents([item(MON(9), MON(9, minutes))], MON(0))[0]?.heightPx).toBe(22);
  });

  it("gives no block to all-day items or items without duration", () => {
    expect(layoutDayEvents([item(MON(0), at(2026, 3, 3)), item(MON(9), MON(9))], MON(0))).toEqual([]);
  });

  it("follows the wall clock on the day the clocks go forward", () => {
    const piece = clipToDay(item(at(2026, 3, 8, 1), at(2026, 3, 8, 4)), at(2026, 3, 8));
    expect(piece).toMatchObject({ top: 48, height: 3 * 48 });
  });
});

describe("isAllDaySpan", () => {
  it.each([
    ["midnight to midnight", MON(0), at(2026, 3, 3), true],
    ["24 hours from 10:00", MON(10), at(2026, 3, 3, 10), true],
    ["the 23-hour spring day", at(2026, 3, 8), at(2026, 3, 9), true],
    ["23 hours from 01:00 on an ordinary day", MON(1), at(2026, 3, 3), false],
    ["half an hour from midnight", MON(0), at(2026, 3, 2, 0, 30), false],
    ["zero length", MON(0), MON(0), false],
    ["negative", MON(10), MON(9), false],
  ])("%s", (_, start, end, expected) => {
    expect(isAllDaySpan(start, end)).toBe(expected);
  });
});

describe("layoutAllDayRow", () => {
  const week = visibleDays("week", MON(12)); // Sunday 1 March to Saturday 7 March

  it("packs bars into rows greedily", () => {
    const bars = [
      item(at(2026, 3, 2), at(2026, 3, 5)), // Mon–Wed
      item(at(2026, 3, 3), at(2026, 3, 4)), // Tue
      item(at(2026, 3, 5), at(2026, 3, 7)), // Thu–Fri
    ];
    expect(layoutAllDayRow(bars, week).map((p) => [p.colStart, p.colSpan, p.row])).toEqual([
      [1, 3, 0],
      [2, 1, 1],
      [4, 2, 0],
    ]);
  });

  it("clips a bar that began the week before", () => {
    const [p] = layoutAllDayRow([item(at(2026, 2, 27), at(2026, 3, 3))], week);
    expect(p).toMatchObject({ colStart: 0, colSpan: 2, clippedLeft: true, clippedRight: false });
  });

  it("gives every bar its own row in the day view", () => {
    const day = visibleDays("day", MON(12));
    const rows = layoutAllDayRow([item(MON(0), at(2026, 3, 3)), item(MON(0), at(2026, 3, 4))], day).map((p) => p.row);
    expect(rows).toEqual([0, 1]);
  });
});

describe("buildCalendarItems", () => {
  const standup = event("e1", "  Weekly Sync ", at(2026, 3, 2, 14), at(2026, 3, 2, 15));

  it.each([
    ["case and spaces, 2 minutes later", [meeting("m1", "weekly sync", at(2026, 3, 2, 14, 2))], ["event:e1"]],
    [
      "a second recording of the same title and time",
      [meeting("m1", "Weekly Sync", at(2026, 3, 2, 14, 2)), meeting("m2", "Weekly Sync", at(2026, 3, 2, 14, 1))],
      ["event:e1", "meeting:m2"],
    ],
    ["6 minutes away", [meeting("m1", "Weekly Sync", at(2026, 3, 2, 14, 6))], ["event:e1", "meeting:m1"]],
    ["running", [meeting("m1", "Weekly Sync", at(2026, 3, 2, 14), { status: "recording" })], ["event:e1", "meeting:m1"]],
    ["paused", [meeting("m1", "Weekly Sync", at(2026, 3, 2, 14), { status: "paused" })], ["event:e1", "meeting:m1"]],
    ["processing", [meeting("m1", "Weekly Sync", at(2026, 3, 2, 14), { status: "processing" })], ["event:e1", "meeting:m1"]],
    ["discarded", [meeting("m1", "Other", at(2026, 3, 2, 9), { status: "discarded" })], ["event:e1"]],
  ])("absorption: %s", (_, meetings, keys) => {
    expect(buildCalendarItems([standup], meetings).items.map((i) => i.key)).toEqual(keys);
  });

  it("absorbs the first fitting event in list order, the events in start order or not", () => {
    const events = [
      event("e1", "Sync", at(2026, 3, 2, 13, 56), at(2026, 3, 2, 14, 30)),
      event("e2", "sync", at(2026, 3, 2, 13, 58), at(2026, 3, 2, 14, 30)),
      event("e3", "Other", at(2026, 3, 2, 14), at(2026, 3, 2, 14, 30)),
      event("e4", "Sync", at(2026, 3, 2, 14, 4), at(2026, 3, 2, 14, 30)),
      event("e5", "Sync", at(2026, 3, 2, 15), at(2026, 3, 2, 15, 30)),
    ];
    const meetings = [meeting("m1", "SYNC", at(2026, 3, 2, 14)), meeting("m2", "Sync", at(2026, 3, 2, 14, 1)), meeting("m3", "Sync", at(2026, 3, 2, 14, 2))];
    const absorbed = (list: typeof events) => buildCalendarItems(list, meetings).items.map((i) => i.key);
    // m1 takes e1 (4 minutes before), m2 e2, m3 e4; none is left for a fourth.
    expect(absorbed(events)).toEqual(["event:e1", "event:e2", "event:e3", "event:e4", "event:e5"]);
    const shuffled = [events[3]!, events[0]!, events[4]!, events[2]!, events[1]!];
    expect(absorbed(shuffled)).toEqual(["event:e4", "event:e1", "event:e5", "event:e3", "event:e2"]);
    expect(absorbed([events[3]!, events[4]!])).toEqual(["event:e4", "event:e5", "meeting:m2", "meeting:m3"]);
  });

  it("never absorbs across midnight, even 3 minutes apart", () => {
    const early = event("e2", "Late call", at(2026, 3, 3, 0, 1), at(2026, 3, 3, 0, 30));
    const { items } = buildCalendarItems([early], [meeting("m1", "Late call", at(2026, 3, 2, 23, 58))]);
    expect(items.map((i) => i.key)).toEqual(["event:e2", "meeting:m1"]);
  });

  it("links an event made from a meeting and drops the meeting's own item", () => {
    const made = event("e3", null, MON(9), MON(10), { sourceMeetingId: "m1" });
    const { items } = buildCalendarItems([made], [meeting("m1", "Review", MON(9), { status: "failed" })]);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ title: "Untitled", meetingId: "m1", status: "failed", eventId: "e3" });
  });

  it("counts every source whatever is shown, and never an unknown one", () => {
    const { items } = buildCalendarItems(
      [event("g", "G", MON(9), MON(10), { source: "google" }), event("x", "X", MON(9), MON(10), { source: "ical" })],
      [meeting("m1", null, MON(11))],
    );
    expect(items.find((i) => i.kind === "meeting")?.title).toBe("Untitled meeting");
    expect(countBySource(items)).toEqual({ recording: 1, pendro: 0, google: 1, outlook: 0 });
    expect(
      buildCalendarItems(
        [
          event("g", "G", MON(9), MON(10), { source: "google" }),
          event("x", "X", MON(9), MON(10), { source: "ical" }),
          event("r", "R", MON(12), MON(13), { source: "recording" }),
        ],
        [meeting("m1", null, MON(11))],
      ).counts,
    ).toEqual({ recording: 2, pendro: 0, google: 1, outlook: 0 });
    expect(visibleItems(items, new Set(["google", "pendro", "recording", "outlook"])).map((i) => i.key)).toEqual(["event:g", "meeting:m1"]);
    expect(visibleItems(items, new Set(["recording"])).map((i) => i.key)).toEqual(["meeting:m1"]);
  });

  it("shows with the counts what it shows without them, and a list that hides nothing as it is", () => {
    const known = buildCalendarItems([event("g", "G", MON(9), MON(10), { source: "google" })], [meeting("m1", null, MON(11))]).items;
    const unknown = [...buildCalendarItems([event("x", "X", MON(9), MON(10), { source: "ical" })], []).items, ...known];
    for (const items of [known, unknown])
      for (const shown of [new Set(CALENDAR_SOURCES), new Set(["google", "outlook"]), new Set<string>()])
        expect(visibleItems(items, shown, countBySource(items))).toEqual(visibleItems(items, shown));
    expect(visibleItems(known, new Set(CALENDAR_SOURCES), countBySource(known))).toBe(known);
  });
});

describe("meetingEnd", () => {
  const start = MON(9);
  it.each([
    ["running, whatever its duration", "recording", 7200, 30],
    ["completed with a duration", "completed", 2700, 45],
    ["completed without a duration", "completed", null, 30],
    ["a zero duration", "completed", 0, 30],
  ])("%s", (_, status, duration_seconds, minutes) => {
    expect(meetingEnd({ status, duration_seconds }, start).getTime() - start.getTime()).toBe(minutes * 60_000);
  });
});

describe("date functions across daylight saving", () => {
  it.each([
    ["spring", at(2026, 3, 7, 10), at(2026, 3, 8, 10), 23],
    ["autumn", at(2026, 10, 31, 10), at(2026, 11, 1, 10), 25],
  ])("addDays keeps the wall clock over the %s change", (_, from, to, hours) => {
    expect(addDays(from, 1)).toEqual(to);
    expect(addDays(from, 1).getTime() - from.getTime()).toBe(hours * 3_600_000);
    expect(startOfDay(addDays(to, 1)).getTime() - startOfDay(to).getTime()).toBe(hours * 3_600_000);
  });

  it("starts weeks on Sunday and months on their Sunday row", () => {
    expect(startOfWeek(at(2026, 3, 11, 15))).toEqual(at(2026, 3, 8));
    expect(startOfWeek(at(2026, 11, 7, 23))).toEqual(at(2026, 11, 1));
    const grid = monthGridDays(at(2026, 3, 31));
    expect(grid).toHaveLength(42);
    expect(grid[0]).toEqual(at(2026, 3, 1));
    expect(grid.every((d) => d.getHours() === 0)).toBe(true);
    expect(new Set(grid.map(dayKey)).size).toBe(42);
    expect(dayKey(at(2026, 1, 5))).toBe("2026-0-5");
  });

  it("gives seven local midnights for a week over a change, one for a day", () => {
    const days = visibleDays("week", at(2026, 11, 3));
    expect(days.map((d) => d.getDate())).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(days.every((d) => d.getHours() === 0)).toBe(true);
    expect(visibleDays("day", at(2026, 3, 8, 18))).toEqual([at(2026, 3, 8)]);
  });

  it("positions by wall clock and ends a piece at midnight at 1440", () => {
    expect(topForTime(at(2026, 11, 1, 14, 30))).toBe(14.5 * 48);
    expect(blockHeight(MON(23), at(2026, 3, 3))).toBe(48);
  });

  it("lets an item ending at midnight touch only its own day", () => {
    const it1 = item(MON(22), at(2026, 3, 3));
    expect(itemsOnDay([it1], MON(0))).toHaveLength(1);
    expect(itemsOnDay([it1], at(2026, 3, 3))).toHaveLength(0);
  });

  it("gives each day of a month grid the count and the earliest of what itemsOnDay gives it", () => {
    const days = monthGridDays(at(2026, 3, 15));
    const items = [
      item(at(2026, 3, 2, 22), at(2026, 3, 3)),
      item(at(2026, 3, 3, 9), at(2026, 3, 3, 9)),
      item(at(2026, 3, 3), at(2026, 3, 3)),
      item(at(2026, 2, 20), at(2026, 3, 2, 1)),
      item(at(2026, 3, 30, 23), at(2026, 4, 20)),
      item(at(2026, 1, 1), at(2026, 1, 2)),
      item(at(2026, 3, 8, 1, 30), at(2026, 3, 8, 3, 30)),
      ...Array.from({ length: 60 }, (_, i) => item(at(2026, 3, 1 + (i % 31), (i * 5) % 24), at(2026, 3, 1 + (i % 31) + (i % 3), (i * 7) % 24))),
    ];
    // In start order as the store keeps events, then as they came, which goes back in time.
    const sorted = [...items].sort((a, b) => a.start.getTime() - b.start.getTime());
    for (const list of [sorted, items]) {
      const cells = earliestByDay(list, days, 3);
      days.forEach((day, i) => expect(cells[i]).toEqual({ first: earliestItems(itemsOnDay(list, day), 3), total: itemsOnDay(list, day).length }));
    }
  });

  // Lists as the store hands them over: events in start order (or not), then meetings, some in order after them.
  function calendar(seed: number, { ordered = true, odd = 6, meetingsAfter = true, count = 400 } = {}) {
    let state = seed;
    const next = (n: number) => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state % n;
    };
    // March 2026 (the clocks go forward on the 8th) and the days around it.
    const starts = Array.from({ length: count }, () => at(2026, 2, 27 + next(38), next(24), next(4) * 15));
    const events = starts.map((start, i) => {
      const minutes = [0, 15, 30, 45, 90, 60 * 23.5, 60 * 24][next(7)]!;
      return event(`e${i}`, `Event ${i}`, start, new Date(start.getTime() + minutes * 60_000));
    });
    // Longer than a day, of no length at a midnight, ending before they start.
    for (let i = 0; i < odd; i++) {
      const start = at(2026, 3, 1 + next(31), [0, 9, 23][next(3)]!);
      const ends = [addDays(start, 2 + next(20)), start, new Date(start.getTime() - 3_600_000)];
      events.push(event(`o${i}`, `Odd ${i}`, start, ends[i % 3]!));
    }
    if (ordered) events.sort((a, b) => a.startsAt.getTime() - b.startsAt.getTime());
    const meetings = Array.from({ length: 12 }, (_, i) =>
      meeting(`m${i}`, `Recording ${i}`, meetingsAfter && i < 8 ? at(2026, 4, 1 + i, 10) : at(2026, 3, 1 + next(31), next(24)), {
        duration_seconds: i === 3 ? 3 * 86_400 : 1800,
      }),
    );
    return buildCalendarItems(events, meetings).items;
  }

  const calendars: [string, CalendarItem[]][] = [
    ["events in start order, then meetings that go on in order", calendar(1)],
    ["events in start order, then meetings from before them", calendar(2, { meetingsAfter: false })],
    ["events out of order", calendar(3, { ordered: false })],
    ["no odd events", calendar(4, { odd: 0 })],
    ["a few events and more odd ones", calendar(6, { count: 8, odd: 12 })],
    ["more odd events than are looked at one by one", calendar(5, { odd: 90 })],
  ];

  it.each(calendars)("gives a month's days of the calendar's items what itemsOnDay gives them: %s", (_, items) => {
    for (const month of [at(2026, 3, 1), at(2026, 4, 1)]) {
      const days = monthGridDays(month);
      for (const keep of [0, 1, 3]) {
        const cells = earliestByDay(items, days, keep);
        days.forEach((day, i) =>
          expect(cells[i], `${dayKey(day)} keeping ${keep}`).toEqual({
            first: earliestItems(itemsOnDay(items, day), keep),
            total: itemsOnDay(items, day).length,
          }),
        );
      }
    }
  });

  it.each(calendars)("gives each day of a week or a day what itemsOnDay gives it, in list order: %s", (_, items) => {
    for (const cursor of [at(2026, 2, 1), at(2026, 2, 8), at(2026, 3, 5), at(2026, 3, 29), at(2026, 5, 1)]) {
      for (const view of ["week", "day"] as const) {
        const days = visibleDays(view, cursor);
        const byDay = itemsByDay(items, days);
        days.forEach((day, i) => expect(byDay[i], `${view} of ${dayKey(day)}`).toEqual(itemsOnDay(items, day)));
      }
    }
  });

  it("the mini-month marks each day an item covers, at most 60 from its start, in any order, over the spring change", () => {
    const item = (start: Date, end: Date) => ({ start, end }) as CalendarItem;
    const marks = daysWithItems([
      item(new Date(2026, 2, 4, 9), new Date(2026, 2, 4, 10)),
      item(new Date(2026, 2, 4, 22), new Date(2026, 2, 5, 0, 0)),
      item(new Date(2026, 2, 1, 23), new Date(2026, 2, 2, 1)),
      item(new Date(2026, 2, 7, 12), new Date(2026, 2, 9, 0, 30)),
      item(new Date(2026, 4, 1), new Date(2026, 8, 1)),
      item(new Date(2026, 5, 1, 10), new Date(2026, 5, 1, 9)),
    ]);
    const key = (y: number, m: number, d: number) => `${y}-${m}-${d}`;
    const sixty = Array.from({ length: 60 }, (_, i) => new Date(2026, 4, 1 + i)).map((d) => key(d.getFullYear(), d.getMonth(), d.getDate()));
    expect([...marks].sort()).toEqual([key(2026, 2, 4), key(2026, 2, 1), key(2026, 2, 2), key(2026, 2, 7), key(2026, 2, 8), key(2026, 2, 9), ...sixty].sort());
  });

  it.each(calendars)("marks for the mini-month the days a calendar's items cover as it does for any list: %s", (_, items) => {
    // A copy is a list it knows nothing of, so it reads every item.
    expect([...daysWithItems(items)].sort()).toEqual([...daysWithItems([...items])].sort());
  });

  it("gives the earliest items of a day as a stable sort's first ones, ties in list order", () => {
    const items = Array.from({ length: 40 }, (_, i) => ({ ...item(at(2026, 3, 3, (i * 7) % 5, (i * 13) % 3), at(2026, 3, 3, 23)), key: `k${i}` }));
    const sorted = [...items].sort((a, b) => a.start.getTime() - b.start.getTime());
    for (const count of [0, 1, 2, 3, 39, 40, 41]) expect(earliestItems(items, count)).toEqual(sorted.slice(0, count));
  });
});
