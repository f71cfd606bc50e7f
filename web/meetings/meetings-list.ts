// The meetings list's filters, counters and day groups.
import type { Meeting } from "../shared/meetings/meetings-store";
import { daysFromToday } from "../core/lib/format";
import { meetingMinutes, meetingStart } from "./review-text";

export const meetingStartedAt = meetingStart;
export const meetingDurationMinutes = (m: Meeting) => meetingMinutes(m.duration_seconds);
export const isActiveMeeting = (m: Meeting) => m.status === "recording" || m.status === "processing" || m.status === "paused";
export const isRecordedMeeting = (m: Meeting) => m.status === "completed";

export type MeetingFilterKey = "all" | "active" | "recorded";

export const MEETING_FILTERS: readonly { key: MeetingFilterKey; label: string; keeps(m: Meeting): boolean }[] = [
  { key: "all", label: "All", keeps: () => true },
  { key: "active", label: "Active", keeps: isActiveMeeting },
  { key: "recorded", label: "Recorded", keeps: isRecordedMeeting },
];

export const DAY_BUCKET_ORDER = [
  "Today",
  "Tomorrow",
  "This week",
  "Later this month",
  "Further out",
  "Yesterday",
  "Earlier this week",
  "Earlier this month",
  "Last 3 months",
  "Older",
] as const;

export type DayBucket = (typeof DAY_BUCKET_ORDER)[number];

export function meetingDayBucket(start: Date, now: Date = new Date()): DayBucket {
  const d = daysFromToday(start, now);
  if (d === 0) return "Today";
  if (d === 1) return "Tomorrow";
  if (d >= 2 && d <= 6) return "This week";
  if (d >= 7 && d <= 29) return "Later this month";
  if (d >= 30) return "Further out";
  if (d === -1) return "Yesterday";
  if (d >= -6) return "Earlier this week";
  if (d >= -29) return "Earlier this month";
  if (d >= -89) return "Last 3 months";
  return "Older";
}

export interface MeetingTiles {
  recordings: number;
  minutesCaptured: number;
  active: number;
}

/** Over every meeting in the store, whatever the search and filter. */
export function meetingTiles(meetings: readonly Meeting[]): MeetingTiles {
  const recorded = meetings.filter(isRecordedMeeting);
  return {
    recordings: recorded.length,
    minutesCaptured: recorded.reduce((sum, m) => sum + (meetingDurationMinutes(m) ?? 0), 0),
    active: meetings.filter(isActiveMeeting).length,
  };
}

/** Kept by the filter and the search, latest start first; equal starts keep the store's order. */
export function visibleMeetings(meetings: readonly Meeting[], search: string, filter: MeetingFilterKey): Meeting[] {
  const query = search.trim().toLowerCase();
  const keeps = MEETING_FILTERS.find((f) => f.key === filter)?.keeps ?? (() => true);
  return meetings
    .filter((m) => keeps(m) && (query === "" || `${m.title ?? ""} ${m.description ?? ""}`.toLowerCase().includes(query)))
    .map((m, index) => ({ m, index, at: meetingStartedAt(m).getTime() }))
    .sort((a, b) => b.at - a.at || a.index - b.index)
    .map((e) => e.m);
}

export interface MeetingGroup {
  label: DayBucket;
  meetings: Meeting[];
}

export function groupMeetings(sorted: readonly Meeting[], now: Date = new Date()): MeetingGroup[] {
  const byBucket = new Map<DayBucket, Meeting[]>();
  for (const m of sorted) {
    const label = meetingDayBucket(meetingStartedAt(m), now);
    const group = byBucket.get(label);
    if (group) group.push(m);
    else byBucket.set(label, [m]);
  }
  return DAY_BUCKET_ORDER.filter((label) => byBucket.has(label)).map((label) => ({ label, meetings: byBucket.get(label)! }));
}
