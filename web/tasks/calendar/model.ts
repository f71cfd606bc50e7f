// The calendar's items and where they are drawn: pure functions over the
// calendar store's events and the meetings store's meetings. All days are
// local days; vertical positions follow the local wall clock.
import { CalendarDays, CalendarPlus, LoaderCircle, Mic, Pause, Play, TriangleAlert, type LucideIcon } from "lucide-react";
import { isSameDay, startOfDay } from "../../core/lib/format";
import type { Meeting } from "../../shared/meetings/meetings-store";
import type { CalendarEvent } from "../calendar-store";

export { startOfDay };

export const HOUR_HEIGHT_PX = 48;
export const DAY_HEIGHT_PX = 24 * HOUR_HEIGHT_PX;
export const MIN_BLOCK_HEIGHT_PX = 22;
export const BLOCK_GAP_PX = 4;
export const SLOT_MINUTES = 15;
export const MAX_LANES = 4;
/** Hours with a grid line and a label; none at midnight. */
export const HOUR_LABELS = Array.from({ length: 23 }, (_, i) => i + 1);

export const CALENDAR_SOURCES = ["recording", "pendro", "google", "outlook"] as const;
export type CalendarSourceKey = (typeof CALENDAR_SOURCES)[number];
export const SOURCE_LABELS: Record<CalendarSourceKey, string> = {
  recording: "Recordings",
  pendro: "Pendro",
  google: "Google",
  outlook: "Outlook",
};

export type CalendarView = "day" | "week" | "month";

export interface CalendarItem {
  key: string;
  kind: "event" | "meeting";
  title: string;
  start: Date;
  end: Date;
  allDay: boolean;
  /** One of CALENDAR_SOURCES, or an event's unknown source (never counted or shown). */
  sourceKey: string;
  status?: string;
  meetingId?: string;
  eventId?: string;
  meetingUrl: string | null;
  syncState?: string;
  notes: string | null;
}

export interface DayPlacement {
  item: CalendarItem;
  start: Date;
  end: Date;
  clippedTop: boolean;
  clippedBottom: boolean;
  top: number;
  height: number;
  lane: number;
}

export interface CalendarBlock extends CalendarItem {
  topPx: number;
  heightPx: number;
  leftPct: number;
  widthPct: number;
  zIndex: number;
  clippedTop: boolean;
  clippedBottom: boolean;
  hiddenCount?: number;
}

export interface AllDayPlacement {
  item: CalendarItem;
  colStart: number;
  colSpan: number;
  row: number;
  clippedLeft: boolean;
  clippedRight: boolean;
}

// ---- local-time date functions ----

export function addDays(date: Date, n: number): Date {
  const next = new Date(date);
  next.setDate(next.getDate() + n);
  return next;
}

export function startOfWeek(date: Date): Date {
  const day = startOfDay(date);
  return addDays(day, -day.getDay());
}

export function startOfMonth(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), 1);
}

export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

export function minutesOfDay(date: Date): number {
  return date.getHours() * 60 + date.getMinutes();
}

export function topForTime(date: Date): number {
  return (minutesOfDay(date) / 60) * HOUR_HEIGHT_PX;
}

export function blockHeight(start: Date, end: Date): number {
  const endMinutes = isSameDay(start, end) ? minutesOfDay(end) : 1440;
  return Math.max(MIN_BLOCK_HEIGHT_PX, ((endMinutes - minutesOfDay(start)) / 60) * HOUR_HEIGHT_PX);
}

export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

export function visibleDays(view: CalendarView, cursor: Date): Date[] {
  if (view === "day") return [startOfDay(cursor)];
  const first = startOfWeek(cursor);
  return Array.from({ length: 7 }, (_, i) => addDays(first, i));
}

export function monthGridDays(date: Date): Date[] {
  const first = startOfWeek(startOfMonth(date));
  return Array.from({ length: 42 }, (_, i) => addDays(first, i));
}

export function itemsOnDay<T extends CalendarItem>(items: readonly T[], day: Date): T[] {
  const dayStart = startOfDay(day);
  const dayEnd = addDays(dayStart, 1);
  return items.filter((item) => item.start < dayEnd && item.end > dayStart);
}

/**
 * `itemsOnDay` for each of consecutive days, in one pass: each item is put on the days it covers
 * (found from the last item's when they come in start order), not each day tested against every item.
 */
export function itemsByDay<T extends CalendarItem>(items: readonly T[], days: readonly Date[]): T[][] {
  const starts = days.map((day) => startOfDay(day).getTime());
  const ends = days.map((day) => addDays(startOfDay(day), 1).getTime());
  const byDay = days.map((): T[] => []);
  if (days.length === 0) return byDay;
  const first = starts[0]!;
  const last = ends[days.length - 1]!;
  let lo = 0;
  let previous = -Infinity;
  for (const item of items) {
    const start = item.start.getTime();
    const end = item.end.getTime();
    if (end <= first || start >= last) continue;
    if (start < previous) lo = 0;
    previous = start;
    while (lo < days.length && ends[lo]! <= start) lo++;
    for (let i = lo; i < days.length && starts[i]! < end; i++) byDay[i]!.push(item);
  }
  return byDay;
}

export interface DayItems<T> {
  /** The day's earliest items by start, ties in list order. */
  first: T[];
  /** How many items the day has. */
  total: number;
}

/**
 * For each of consecutive days, how many items `itemsOnDay` gives it and the `keep` earliest of them
 * (`earliestItems`): a heavy month's days are not each filtered, nor each held whole. The part of a list
 * that `buildCalendarItems` made in start order is bisected day by day; the rest is read in one pass.
 */
export function earliestByDay<T extends CalendarItem>(items: readonly T[], days: readonly Date[], keep: number): DayItems<T>[] {
  const starts = days.map((day) => startOfDay(day).getTime());
  const ends = days.map((day) => addDays(startOfDay(day), 1).getTime());
  const order = orderedPart(items);
  const sorted = order?.ordered ?? 0;
  const cells = order ? sortedDays(items, order, starts, ends, keep) : days.map((): DayItems<T> => ({ first: [], total: 0 }));
  // The latest start a cell keeps once it keeps `keep`: a later item only adds to its count.
  const latestKept = cells.map((cell) => (keep <= 0 ? -Infinity : cell.first.length === keep ? cell.first[keep - 1]!.start.getTime() : Infinity));
  let lo = 0;
  let previous = -Infinity;
  for (let at = sorted; at < items.length; at++) {
    const item = items[at]!;
    const start = item.start.getTime();
    const end = item.end.getTime();
    // The first day that ends after the item starts: found again only when the items go back in time.
    if (start < previous) {
      lo = 0;
      let hi = days.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (ends[mid]! > start) hi = mid;
        else lo = mid + 1;
      }
    } else while (lo < days.length && ends[lo]! <= start) lo++;
    previous = start;
    for (let i = lo; i < days.length && starts[i]! < end; i++) {
      const cell = cells[i]!;
      cell.total += 1;
      if (start >= latestKept[i]!) continue;
      keepEarliest(cell.first, item, keep);
      if (cell.first.length === keep) latestKept[i] = cell.first[keep - 1]!.start.getTime();
    }
  }
  return cells;
}

const MAX_ODD_ITEMS = 64;

/** What `buildCalendarItems` noted of the list, when its ordered part is worth bisecting: every odd item is looked at for every day, and past a few one pass is cheaper. */
function orderedPart(items: readonly CalendarItem[]): ItemOrder | undefined {
  const order = orders.get(items);
  return order && order.ordered > 0 && order.odd.length <= MAX_ODD_ITEMS ? order : undefined;
}

/**
 * The days' cells from the items `order` says are in start order: per day, the items starting in it (all
 * of them on it, but odd ones), those starting at most `longestMs` before it that are still on it at its
 * start, and the odd ones from before that which reach it. Index order is start order there, ties in list order.
 */
function sortedDays<T extends CalendarItem>(items: readonly T[], order: ItemOrder, starts: number[], ends: number[], keep: number): DayItems<T>[] {
  const { ordered, longestMs, odd } = order;
  const from = (time: number, after: boolean, lo = 0) => firstStarting(items, ordered, time, after, lo);
  return starts.map((dayStart, d): DayItems<T> => {
    const dayEnd = ends[d]!;
    const reach = from(dayStart - longestMs, true);
    const inDay = from(dayStart, false, reach);
    const past = from(dayEnd, false, inDay);
    const before: number[] = [];
    const off = new Set<number>();
    for (const j of odd) {
      if (j >= past) break;
      const on = items[j]!.end.getTime() > dayStart;
      if (j < reach) {
        if (on) before.push(j);
      } else if (j >= inDay && !on) off.add(j);
    }
    for (let j = reach; j < inDay; j++) if (items[j]!.end.getTime() > dayStart) before.push(j);
    const first: T[] = [];
    for (let k = 0; k < before.length && first.length < keep; k++) first.push(items[before[k]!]!);
    for (let j = inDay; j < past && first.length < keep; j++) if (!off.has(j)) first.push(items[j]!);
    return { first, total: before.length + past - inDay - off.size };
  });
}

/** The first of the `ordered` items from `lo` on that starts at `time` or later (after it when `after`). */
function firstStarting(items: readonly CalendarItem[], ordered: number, time: number, after: boolean, lo = 0): number {
  let hi = ordered;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const start = items[mid]!.start.getTime();
    if (start > time || (!after && start === time)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

const MAX_MARKED_DAYS = 60;

/**
 * Keys of the days each item covers, at most 60 an item. The part of a list that `buildCalendarItems`
 * made in start order is crossed a day at a time: a day's items all mark it, and only those that start
 * late enough to reach the next day are looked at.
 */
export function daysWithItems(items: readonly CalendarItem[]): Set<string> {
  const keys = new Set<string>();
  // Items come mostly in start order: one that starts on the day before's reuses its bounds and key.
  let dayStart = Number.NaN;
  let dayEnd = Number.NaN;
  let key = "";
  const mark = (item: CalendarItem) => {
    const start = item.start.getTime();
    if (!(start >= dayStart && start < dayEnd)) {
      const day = startOfDay(item.start);
      dayStart = day.getTime();
      dayEnd = addDays(day, 1).getTime();
      key = dayKey(day);
    }
    if (!(item.end.getTime() > dayStart)) return;
    keys.add(key);
    markAfter(item, dayEnd);
  };
  const markAfter = (item: CalendarItem, from: number) => {
    if (item.end.getTime() <= from) return;
    let day = new Date(from);
    for (let i = 1; i < MAX_MARKED_DAYS && day < item.end; i++, day = addDays(day, 1)) keys.add(dayKey(day));
  };
  const order = orderedPart(items);
  const sorted = order?.ordered ?? 0;
  if (order) {
    const odd = new Set(order.odd);
    for (let i = 0; i < sorted;) {
      const day = startOfDay(items[i]!.start);
      const end = addDays(day, 1).getTime();
      const past = firstStarting(items, sorted, end, false, i);
      let plain = false;
      for (let j = i; j < past && !plain; j++) plain = !odd.has(j);
      if (plain) keys.add(dayKey(day));
      for (let j = firstStarting(items, sorted, end - order.longestMs, true, i); j < past; j++) if (!odd.has(j)) markAfter(items[j]!, end);
      i = past;
    }
    for (const j of order.odd) mark(items[j]!);
  }
  for (let i = sorted; i < items.length; i++) mark(items[i]!);
  return keys;
}

/** Puts the item among the `count` earliest kept, if it is one of them; equal starts stay in arrival order. */
function keepEarliest<T extends CalendarItem>(kept: T[], item: T, count: number): void {
  if (count <= 0) return;
  const start = item.start.getTime();
  if (kept.length === count && start >= kept[count - 1]!.start.getTime()) return;
  let at = kept.length;
  while (at > 0 && kept[at - 1]!.start.getTime() > start) at--;
  kept.splice(at, 0, item);
  if (kept.length > count) kept.pop();
}

/** The `count` earliest items by start, ties in list order: a stable sort's first `count`, without sorting them all. */
export function earliestItems<T extends CalendarItem>(items: readonly T[], count: number): T[] {
  const kept: T[] = [];
  for (const item of items) keepEarliest(kept, item, count);
  return kept;
}

// ---- items ----

const HALF_HOUR_MS = 30 * 60_000;
const ABSORB_WINDOW_MS = 5 * 60_000;
const NEVER_ABSORBED = new Set(["recording", "paused", "processing"]);

export function normalizeTitle(title: string | null | undefined): string {
  return (title ?? "").trim().toLowerCase();
}

export function meetingStart(meeting: Meeting): Date {
  return new Date(meeting.recording_started_at ?? meeting.starts_at ?? meeting.created_at);
}

export function meetingEnd(meeting: Pick<Meeting, "status" | "duration_seconds">, start: Date): Date {
  if (meeting.status !== "recording" && meeting.duration_seconds != null && meeting.duration_seconds > 0) {
    return new Date(start.getTime() + meeting.duration_seconds * 1000);
  }
  return new Date(start.getTime() + HALF_HOUR_MS);
}

export function isAllDaySpan(start: Date, end: Date): boolean {
  return isAllDayLength(end.getTime() - start.getTime(), start, end);
}

/** `isAllDaySpan` of a span whose length in milliseconds is known. */
function isAllDayLength(elapsed: number, start: Date, end: Date): boolean {
  if (elapsed <= 0) return false;
  if (elapsed >= 23.5 * 3_600_000) return true;
  // Midnight to midnight is a whole day, which a change of the clocks shortens by two hours at most.
  if (elapsed < 21 * 3_600_000) return false;
  const atMidnight = (d: Date) => d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0;
  return atMidnight(start) && atMidnight(end);
}

/**
 * What `buildCalendarItems` saw of a list it made: its first `ordered` items are in start order, and each
 * of those lasts more than nothing and at most `longestMs`, but the `odd` ones (by index, ascending) that
 * last longer than a day or not at all. Kept beside the list, which is never changed once made.
 */
interface ItemOrder {
  ordered: number;
  longestMs: number;
  odd: number[];
}

const orders = new WeakMap<readonly CalendarItem[], ItemOrder>();
const DAY_MS = 86_400_000;

export type SourceCounts = Record<CalendarSourceKey, number>;

/**
 * Events first (store order), then the meetings no event stands for (store order), with
 * `countBySource` of them counted as they are made: a heavy calendar builds thousands before
 * its first frame, and each pass over them costs.
 */
export function buildCalendarItems(events: readonly CalendarEvent[], meetings: readonly Meeting[]): { items: CalendarItem[]; counts: SourceCounts } {
  // The meetings events were made from, and those by id once one is: found on the same pass.
  const madeFrom = new Set<string>();
  let meetingsById: Map<string, Meeting> | null = null;
  const counts = noSources();
  // Whether the events are in start order, as the store keeps them, seen on the way; and the
  // lengths of the items in order (`ItemOrder`).
  let ordered = true;
  let orderedUntil = events.length;
  let previousStart = -Infinity;
  let longestMs = 0;
  const odd: number[] = [];
  const measure = (at: number, start: number, end: number) => {
    const length = end - start;
    if (length > 0 && length <= DAY_MS) longestMs = Math.max(longestMs, length);
    else odd.push(at);
  };
  // Made by `map`, whose loop is the engine's own: cold, it outruns a loop of pushes twice over.
  const items: CalendarItem[] = events.map((event, at): CalendarItem => {
    const start = event.startsAt.getTime();
    if (ordered && !(start >= previousStart)) {
      ordered = false;
      orderedUntil = at;
    }
    previousStart = start;
    const length = event.endsAt.getTime() - start;
    // `measure` written out: a call an event costs, cold, about a millisecond over 5,000.
    if (ordered) {
      if (length > 0 && length <= DAY_MS) {
        if (length > longestMs) longestMs = length;
      } else odd.push(at);
    }
    countSource(counts, event.source);
    let linked: Meeting | undefined;
    if (event.sourceMeetingId) {
      madeFrom.add(event.sourceMeetingId);
      meetingsById ??= new Map(meetings.map((m) => [m.id, m]));
      linked = meetingsById.get(event.sourceMeetingId);
    }
    return {
      key: `event:${event.id}`,
      kind: "event",
      title: event.title || "Untitled",
      start: event.startsAt,
      end: event.endsAt,
      allDay: isAllDayLength(length, event.startsAt, event.endsAt),
      sourceKey: event.source,
      status: linked?.status,
      meetingId: linked?.id,
      eventId: event.id,
      meetingUrl: event.meetingUrl,
      syncState: event.syncState,
      notes: event.notes,
    };
  });
  const standsFor = eventMatcher(events, ordered);
  for (const meeting of meetings) {
    if (meeting.status === "discarded" || madeFrom.has(meeting.id)) continue;
    const start = meetingStart(meeting);
    const title = meeting.title || "Untitled meeting";
    if (!NEVER_ABSORBED.has(meeting.status) && standsFor(normalizeTitle(title), start)) continue;
    const end = meetingEnd(meeting, start);
    if (orderedUntil === items.length && start.getTime() >= previousStart) {
      measure(items.length, start.getTime(), end.getTime());
      previousStart = start.getTime();
      orderedUntil++;
    }
    items.push({
      key: `meeting:${meeting.id}`,
      kind: "meeting",
      title,
      start,
      end,
      allDay: false,
      sourceKey: "recording",
      status: meeting.status,
      meetingId: meeting.id,
      meetingUrl: null,
      notes: null,
    });
    counts.recording++;
  }
  orders.set(items, { ordered: orderedUntil, longestMs, odd });
  return { items, counts };
}

/**
 * Takes, for a meeting, the first event in list order not taken yet with its title, on its day, starting
 * within five minutes of it; false when there is none. Events in start order (as the store keeps them)
 * are searched around the meeting's start, so a few meetings don't read every event's title.
 */
function eventMatcher(events: readonly CalendarEvent[], ordered: boolean): (title: string, start: Date) => boolean {
  const taken = new Set<number>();
  let byTitle: Map<string, number[]> | null = null;
  const fits = (i: number, title: string, start: Date) => {
    const event = events[i]!;
    return (
      !taken.has(i) &&
      normalizeTitle(event.title) === title &&
      isSameDay(event.startsAt, start) &&
      Math.abs(event.startsAt.getTime() - start.getTime()) <= ABSORB_WINDOW_MS
    );
  };
  const inOrder = (title: string, start: Date): number | undefined => {
    const from = start.getTime() - ABSORB_WINDOW_MS;
    let lo = 0;
    let hi = events.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (events[mid]!.startsAt.getTime() < from) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < events.length && events[i]!.startsAt.getTime() <= start.getTime() + ABSORB_WINDOW_MS; i++) if (fits(i, title, start)) return i;
    return undefined;
  };
  const byTitles = (title: string, start: Date): number | undefined => {
    if (!byTitle) {
      byTitle = new Map();
      for (let i = 0; i < events.length; i++) {
        const key = normalizeTitle(events[i]!.title);
        const list = byTitle.get(key);
        if (list) list.push(i);
        else byTitle.set(key, [i]);
      }
    }
    return (byTitle.get(title) ?? []).find((i) => fits(i, title, start));
  };
  return (title, start) => {
    const found = ordered ? inOrder(title, start) : byTitles(title, start);
    if (found === undefined) return false;
    taken.add(found);
    return true;
  };
}

const SOURCE_KEYS: ReadonlySet<string> = new Set(CALENDAR_SOURCES);

export function isCalendarSource(key: string): key is CalendarSourceKey {
  return SOURCE_KEYS.has(key);
}

export function countBySource(items: readonly CalendarItem[]): SourceCounts {
  const counts = noSources();
  for (const item of items) countSource(counts, item.sourceKey);
  return counts;
}

const noSources = (): SourceCounts => ({ recording: 0, pendro: 0, google: 0, outlook: 0 });

/** One more of a known source, by a named field, not a key looked up per item: a heavy calendar counts thousands before its first frame. */
function countSource(counts: SourceCounts, source: string): void {
  switch (source) {
    case "recording":
      counts.recording++;
      break;
    case "pendro":
      counts.pendro++;
      break;
    case "google":
      counts.google++;
      break;
    case "outlook":
      counts.outlook++;
      break;
  }
}

/** `counts` (`countBySource` of the items), when given, lets a list that hides nothing be answered as it is, not copied. */
export function visibleItems(items: readonly CalendarItem[], shown: ReadonlySet<string>, counts?: SourceCounts): readonly CalendarItem[] {
  if (counts) {
    let counted = 0;
    let hidden = false;
    for (const source of CALENDAR_SOURCES) {
      counted += counts[source];
      if (counts[source] > 0 && !shown.has(source)) hidden = true;
    }
    if (!hidden && counted === items.length) return items;
  }
  return items.filter((item) => isCalendarSource(item.sourceKey) && shown.has(item.sourceKey));
}

// ---- layout of a day column ----

export function clipToDay(item: CalendarItem, day: Date): DayPlacement | null {
  const dayStart = startOfDay(day);
  const dayEnd = addDays(dayStart, 1);
  const start = item.start > dayStart ? item.start : dayStart;
  const end = item.end < dayEnd ? item.end : dayEnd;
  if (start >= end) return null;
  return {
    item,
    start,
    end,
    clippedTop: item.start < dayStart,
    clippedBottom: item.end > dayEnd,
    top: topForTime(start),
    height: blockHeight(start, end),
    lane: 0,
  };
}

export function assignLanes(group: readonly DayPlacement[]): CalendarBlock[] {
  const laneEnds: number[] = [];
  const lanes = group.map((piece) => {
    let lane = laneEnds.findIndex((end) => end <= piece.start.getTime());
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = piece.end.getTime();
    return lane;
  });
  const laneWidth = 100 / Math.min(laneEnds.length, MAX_LANES);
  const blocks: CalendarBlock[] = [];
  const hidden: DayPlacement[] = [];
  group.forEach((piece, i) => {
    const running = piece.item.status === "recording";
    let lane = lanes[i]!;
    if (laneEnds.length > MAX_LANES && lane >= MAX_LANES - 1) {
      if (!running) {
        hidden.push(piece);
        return;
      }
      lane = MAX_LANES - 1;
    }
    blocks.push({
      ...piece.item,
      topPx: piece.top,
      heightPx: piece.height,
      leftPct: lane * laneWidth,
      widthPct: laneWidth,
      zIndex: running ? 50 : 10 + lane,
      clippedTop: piece.clippedTop,
      clippedBottom: piece.clippedBottom,
    });
  });
  if (hidden.length > 0) {
    const top = Math.min(...hidden.map((p) => p.top));
    const bottom = Math.max(...hidden.map((p) => p.top + p.height));
    const first = hidden[0]!.item;
    blocks.push({
      ...first,
      key: `overflow:${first.key}`,
      title: `+${hidden.length} more`,
      topPx: top,
      heightPx: bottom - top,
      leftPct: (MAX_LANES - 1) * laneWidth,
      widthPct: laneWidth,
      zIndex: 40,
      clippedTop: false,
      clippedBottom: false,
      hiddenCount: hidden.length,
    });
  }
  return blocks;
}

export function layoutDayEvents(items: readonly CalendarItem[], day: Date): CalendarBlock[] {
  const pieces: DayPlacement[] = [];
  for (const item of items) {
    if (item.allDay) continue;
    const piece = clipToDay(item, day);
    if (piece) pieces.push(piece);
  }
  // Array.prototype.sort is stable: equal pieces keep their input order.
  pieces.sort((a, b) => a.start.getTime() - b.start.getTime() || b.end.getTime() - a.end.getTime());
  const blocks: CalendarBlock[] = [];
  let group: DayPlacement[] = [];
  let groupEnd = -Infinity;
  for (const piece of pieces) {
    if (piece.start.getTime() >= groupEnd && group.length > 0) {
      blocks.push(...assignLanes(group));
      group = [];
      groupEnd = -Infinity;
    }
    group.push(piece);
    groupEnd = Math.max(groupEnd, piece.end.getTime());
  }
  if (group.length > 0) blocks.push(...assignLanes(group));
  return blocks;
}

// ---- the all-day strip ----

export function layoutAllDayRow(items: readonly CalendarItem[], days: readonly Date[]): AllDayPlacement[] {
  if (days.length === 0) return [];
  const rangeStart = startOfDay(days[0]!);
  const rangeEnd = addDays(startOfDay(days[days.length - 1]!), 1);
  const allDay = items.filter((item) => item.allDay).sort((a, b) => a.start.getTime() - b.start.getTime() || b.end.getTime() - a.end.getTime());
  const rowEnds: number[] = [];
  const placements: AllDayPlacement[] = [];
  for (const item of allDay) {
    const s = item.start > rangeStart ? item.start : rangeStart;
    const e = item.end < rangeEnd ? item.end : rangeEnd;
    if (s >= e) continue;
    const lastMoment = new Date(e.getTime() - 1);
    const found = days.findIndex((d) => isSameDay(d, s));
    const colStart = found < 0 ? 0 : found;
    const foundEnd = days.findIndex((d) => isSameDay(d, lastMoment));
    const colEnd = foundEnd < 0 ? days.length - 1 : foundEnd;
    let row = rowEnds.findIndex((last) => last < colStart);
    if (row < 0) row = rowEnds.length;
    rowEnds[row] = colEnd;
    placements.push({
      item,
      colStart,
      colSpan: colEnd - colStart + 1,
      row,
      clippedLeft: item.start < rangeStart,
      clippedRight: item.end > rangeEnd,
    });
  }
  return placements;
}

// ---- styles ----

export interface ItemStyle {
  bar: string;
  /** The bar as a timed block's left edge, bright and faded (an ended block). */
  edge: string;
  edgeFaded: string;
  fill: string;
  text: string;
  icon: LucideIcon;
  iconColor: string;
}

// Spelled out so the stylesheet build sees every class.
const STYLES = {
  accent: { bar: "bg-primary", edge: "border-primary", edgeFaded: "border-primary/50", fill: "bg-primary/15", text: "text-primary", iconColor: "text-primary" },
  amber: {
    bar: "bg-amber-400",
    edge: "border-amber-400",
    edgeFaded: "border-amber-400/50",
    fill: "bg-amber-400/15",
    text: "text-amber-300",
    iconColor: "text-amber-400",
  },
  moss: {
    bar: "bg-pendro-moss-hi",
    edge: "border-pendro-moss-hi",
    edgeFaded: "border-pendro-moss-hi/50",
    fill: "bg-pendro-moss/30",
    text: "text-pendro-cream",
    iconColor: "text-pendro-spring-soft",
  },
  red: {
    bar: "bg-destructive",
    edge: "border-destructive",
    edgeFaded: "border-destructive/50",
    fill: "bg-destructive/15",
    text: "text-destructive",
    iconColor: "text-destructive",
  },
  sage: {
    bar: "bg-pendro-sage",
    edge: "border-pendro-sage",
    edgeFaded: "border-pendro-sage/50",
    fill: "bg-pendro-sage/15",
    text: "text-pendro-cream",
    iconColor: "text-pendro-sage",
  },
};

export function statusStyle(status: string | undefined): ItemStyle {
  switch (status) {
    case "recording":
      return { ...STYLES.accent, icon: Mic };
    case "paused":
      return { ...STYLES.amber, icon: Pause };
    case "processing":
      return { ...STYLES.moss, icon: LoaderCircle };
    case "failed":
      return { ...STYLES.red, icon: TriangleAlert };
    default:
      return { ...STYLES.moss, icon: Play };
  }
}

export function itemStyle(item: Pick<CalendarItem, "sourceKey" | "meetingId" | "status">): ItemStyle {
  if (item.sourceKey === "recording" || item.meetingId) return statusStyle(item.status);
  if (item.sourceKey === "pendro") return { ...STYLES.accent, icon: CalendarPlus };
  if (item.sourceKey === "outlook") return { ...STYLES.sage, icon: CalendarDays };
  return { ...STYLES.moss, icon: CalendarDays };
}
