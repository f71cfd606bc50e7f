// @vitest-environment node
// The calendar's items, the seven day layouts and the all-day strip of one
// week of 2,000 events (one read of the calendar store) and fewer, each with
// the meetings store's 200 meetings, a quarter of them matching an event.
//   cd web && npx vitest bench --run --dir ../bench calendar-layout
import { bench, describe } from "vitest";
import { buildCalendarItems, layoutAllDayRow, layoutDayEvents, visibleDays } from "../../web/tasks/calendar/model";
import type { CalendarEvent } from "../../web/tasks/calendar-store";
import type { Meeting } from "../../web/shared/meetings/meetings-store";

const WEEK = visibleDays("week", new Date(2026, 2, 4));
const at = (day: number, minutes: number) => new Date(2026, 2, 1 + day, 0, minutes);

function events(count: number): CalendarEvent[] {
  return Array.from({ length: count }, (_, i) => {
    const start = at(i % 7, 7 * 60 + ((i * 37) % (12 * 60)));
    const allDay = i % 25 === 0;
    return {
      id: `e${i}`,
      title: `Event ${i % 300}`,
      notes: null,
      startsAt: allDay ? at(i % 7, 0) : start,
      endsAt: allDay ? at((i % 7) + 1 + (i % 3), 0) : new Date(start.getTime() + (15 + (i % 6) * 15) * 60_000),
      source: ["pendro", "google", "outlook"][i % 3]!,
      syncState: "synced",
      meetingUrl: null,
    };
  }).sort((a, b) => a.startsAt.getTime() - b.startsAt.getTime());
}

function meetings(list: CalendarEvent[]): Meeting[] {
  return Array.from({ length: 200 }, (_, i) => {
    const match = i % 4 === 0 ? list[(i * 7) % list.length]! : null;
    const start = match ? new Date(match.startsAt.getTime() + 60_000) : at(i % 7, 9 * 60 + i);
    return {
      id: `m${i}`,
      owner_id: "u",
      workspace_id: null,
      title: match ? match.title : `Recording ${i}`,
      description: null,
      notes: null,
      kind: "meeting",
      source: "local",
      status: i % 50 === 0 ? "recording" : "completed",
      starts_at: start.toISOString(),
      created_at: start.toISOString(),
      recording_started_at: start.toISOString(),
      recording_ended_at: null,
      duration_seconds: 1800,
      participants: null,
      account_id: null,
      visibility: null,
      metadata: null,
    };
  });
}

for (const count of [500, 1_000, 2_000]) {
  const list = events(count);
  const met = meetings(list);
  const items = buildCalendarItems(list, met);
  describe(`${count.toLocaleString("en")} events, 200 meetings`, () => {
    bench("items", () => void buildCalendarItems(list, met), { iterations: 50, warmupIterations: 5 });
    bench("seven day layouts", () => WEEK.forEach((day) => void layoutDayEvents(items, day)), { iterations: 50, warmupIterations: 5 });
    bench("all-day strip", () => void layoutAllDayRow(items, WEEK), { iterations: 50, warmupIterations: 5 });
  });
}
