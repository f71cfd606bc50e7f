// The meetings list's reads: its rows a page at a time, its tiles and its day
// groups' counts, each asked of the backend with the same filter and search,
// so nothing depends on how many rows were read.
import { supabase } from "../core/backend/client";
import { startOfDay } from "../core/lib/format";
import { pageRange, type RowsPage } from "../shared/lists/paged-rows";
import type { Meeting } from "../shared/meetings/meetings-store";
import { DAY_BUCKET_ORDER, type DayBucket, type MeetingFilterKey, type MeetingTiles } from "./meetings-list";
import { meetingMinutes } from "./review-text";

/** Rows per read of the list; the next read comes when the list asks for it. */
export const MEETINGS_PAGE_LIMIT = 200;
/** Rows per read of the minutes' sum where the backend has no sums: what it answers at most at once. */
const DURATIONS_PER_READ = 1000;
const ACTIVE_STATUSES = ["recording", "processing", "paused"];

export interface MeetingsAsked {
  workspace: string | null;
  filter: MeetingFilterKey;
  search: string;
}

// A read as these functions narrow it (the client's own types are too deep to carry through).
interface Query extends PromiseLike<{ data: unknown[] | null; error: { message: string } | null; count: number | null }> {
  eq(column: string, value: string): Query;
  gt(column: string, value: number): Query;
  in(column: string, values: string[]): Query;
  or(filters: string): Query;
  order(column: string, options: { ascending: boolean }): Query;
  range(from: number, to: number): Query;
}

/** A value inside a logic tree, quoted so that its commas, dots and brackets stay text. */
const treeValue = (text: string) => `"${text.replace(/[\\"]/g, "\\$&")}"`;

function meetingsQuery(columns: string, { workspace, filter, search }: MeetingsAsked, head = false, counted = true): Query {
  let query = supabase.from("meetings").select(columns, counted ? { count: "exact", head } : { head }) as unknown as Query;
  if (workspace) query = query.eq("workspace_id", workspace);
  if (filter === "active") query = query.in("status", ACTIVE_STATUSES);
  if (filter === "recorded") query = query.eq("status", "completed");
  const needle = search.trim();
  if (needle) {
    // Wildcards typed are taken as text.
    const pattern = treeValue(`*${needle.replace(/[\\%_*]/g, "\\$&")}*`);
    query = query.or(`title.ilike.${pattern},description.ilike.${pattern}`);
  }
  return query;
}

/** One read of the list: the meetings from `offset`, newest first, that the filter and search match. */
export async function loadMeetingsPage(asked: MeetingsAsked, offset: number): Promise<RowsPage<Meeting>> {
  try {
    const { data, error, count } = await meetingsQuery("*", asked)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false })
      .range(...pageRange(offset, MEETINGS_PAGE_LIMIT));
    if (error) return { rows: [], total: 0, error: error.message };
    const rows = (data ?? []) as Meeting[];
    return { rows, total: count ?? offset + rows.length, error: null };
  } catch (failure) {
    return { rows: [], total: 0, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

async function count(query: Query): Promise<number> {
  const { count: found, error } = await query;
  if (error || found === null) throw new Error(error?.message ?? "no count");
  return found;
}

/** The seconds every recorded meeting of the workspace captured: the backend's sum, else its durations read by pages. */
async function capturedSeconds(workspace: string | null): Promise<number> {
  const recorded = { workspace, search: "", filter: "recorded" as const };
  const { data, error } = await meetingsQuery("seconds:duration_seconds.sum()", recorded, false, false);
  if (!error) return Number((data as { seconds: number | null }[] | null)?.[0]?.seconds ?? 0);
  // A backend that answers no aggregates (its setting off) is read a page at a time, without counts.
  let seconds = 0;
  for (let offset = 0; ; offset += DURATIONS_PER_READ) {
    const page = await meetingsQuery("duration_seconds", recorded, false, false)
      .gt("duration_seconds", 0)
      .order("id", { ascending: true })
      .range(...pageRange(offset, DURATIONS_PER_READ));
    if (page.error) throw new Error(page.error.message);
    const rows = (page.data ?? []) as Pick<Meeting, "duration_seconds">[];
    for (const row of rows) seconds += row.duration_seconds ?? 0;
    if (rows.length < DURATIONS_PER_READ) return seconds;
  }
}

/** The tiles over every meeting of the workspace, whatever the search and filter, in the same few reads however many there are; null when a read failed. */
export async function countMeetingTiles(workspace: string | null): Promise<(MeetingTiles & { meetings: number; transcribed: number }) | null> {
  const all = { workspace, search: "" };
  try {
    const [meetings, recordings, active, transcribed, seconds] = await Promise.all([
      count(meetingsQuery("id", { ...all, filter: "all" }, true)),
      count(meetingsQuery("id", { ...all, filter: "recorded" }, true)),
      count(meetingsQuery("id", { ...all, filter: "active" }, true)),
      // Meetings with at least one line: an inner embed keeps only those.
      count(meetingsQuery("id, transcripts!inner(id)", { ...all, filter: "all" }, true)),
      capturedSeconds(workspace),
    ]);
    // The minutes of the seconds summed: a backend's sum can't round each meeting on its own.
    return { meetings, recordings, active, transcribed, minutesCaptured: meetingMinutes(seconds) ?? 0 };
  } catch {
    return null;
  }
}

/** The instants a day bucket spans, by the local days of `now`: [from, to), either end open. */
export function dayBucketSpan(bucket: DayBucket, now: Date): [Date | null, Date | null] {
  const day = (days: number) => {
    const at = startOfDay(now);
    at.setDate(at.getDate() + days);
    return at;
  };
  const spans: Record<DayBucket, [number | null, number | null]> = {
    Today: [0, 1],
    Tomorrow: [1, 2],
    "This week": [2, 7],
    "Later this month": [7, 30],
    "Further out": [30, null],
    Yesterday: [-1, 0],
    "Earlier this week": [-6, -1],
    "Earlier this month": [-29, -6],
    "Last 3 months": [-89, -29],
    Older: [null, -89],
  };
  const [from, to] = spans[bucket];
  return [from === null ? null : day(from), to === null ? null : day(to)];
}

/** A meeting starts at its recording's start, else its planned start, else its making: the tree picks the first set. */
function startsWithin([from, to]: [Date | null, Date | null]): string {
  const within = (column: string) =>
    [from && `${column}.gte.${treeValue(from.toISOString())}`, to && `${column}.lt.${treeValue(to.toISOString())}`].filter(Boolean);
  return [
    `and(${within("recording_started_at").join(",")})`,
    `and(recording_started_at.is.null,${within("starts_at").join(",")})`,
    `and(recording_started_at.is.null,starts_at.is.null,${within("created_at").join(",")})`,
  ].join(",");
}

/** Each day group's count over every meeting the filter and search match; null when a read failed. */
export async function countMeetingGroups(asked: MeetingsAsked, now = new Date()): Promise<Record<DayBucket, number> | null> {
  try {
    const counts = await Promise.all(
      DAY_BUCKET_ORDER.map(async (bucket) => [bucket, await count(meetingsQuery("id", asked, true).or(startsWithin(dayBucketSpan(bucket, now))))] as const),
    );
    return Object.fromEntries(counts) as Record<DayBucket, number>;
  } catch {
    return null;
  }
}
