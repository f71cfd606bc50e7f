// The signed-in user's calendar events, and the ask to sync their calendars.
import { supabase } from "../core/backend/client";
import { toast } from "../core/toast/store";
import { safeMeetingUrl } from "../shared/meetings/meeting-link";
import { nowIso, rowsStore, userIdOrThrow, writeOrReload } from "./row-store";

const DAY_MS = 86_400_000;

export interface CalendarEventRow {
  id: string;
  title: string | null;
  notes: string | null;
  starts_at: string;
  ends_at: string;
  source: string;
  sync_state: string;
  external_id: string | null;
  external_calendar_id: string | null;
  source_meeting_id: string | null;
  source_action_item_id: string | null;
  metadata: unknown;
  deleted_at: string | null;
}

export interface CalendarEvent {
  id: string;
  title: string | null;
  notes: string | null;
  startsAt: Date;
  endsAt: Date;
  source: string;
  syncState: string;
  externalId?: string;
  externalCalendarId?: string;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
  meetingUrl: string | null;
}

/** A row as the calendar's reads bring it: the columns an event is made of. */
type CalendarEventRead = Omit<CalendarEventRow, "deleted_at">;

export function toCalendarEvent(row: CalendarEventRead): CalendarEvent {
  const event: CalendarEvent = {
    id: row.id,
    title: row.title,
    notes: row.notes ?? null,
    startsAt: new Date(row.starts_at),
    endsAt: new Date(row.ends_at),
    source: row.source,
    syncState: row.sync_state,
    meetingUrl: safeMeetingUrl(row.metadata),
  };
  // Set only when present, without an object spread per row: a heavy calendar converts thousands.
  if (row.external_id) event.externalId = row.external_id;
  if (row.external_calendar_id) event.externalCalendarId = row.external_calendar_id;
  if (row.source_meeting_id) event.sourceMeetingId = row.source_meeting_id;
  if (row.source_action_item_id) event.sourceActionItemId = row.source_action_item_id;
  return event;
}

/** Earliest start first; Array.prototype.sort is stable, so equal starts keep their order. */
export const byStartsAt = (a: CalendarEvent, b: CalendarEvent) => a.startsAt.getTime() - b.startsAt.getTime();

export interface NewCalendarEvent {
  title: string;
  notes?: string | null;
  startsAt: Date;
  endsAt: Date;
  sourceMeetingId?: string;
  sourceActionItemId?: string;
}

/** Any of an event's title, notes, start and end; a null `notes` clears them. */
export interface CalendarEventPatch {
  title?: string;
  notes?: string | null;
  startsAt?: Date;
  endsAt?: Date;
}

/** Events one read of the calendar brings. */
export const CALENDAR_READ = 2000;

// What `toCalendarEvent` reads, and no more: a heavy calendar's reads are thousands of rows, each parsed before the page draws.
const EVENT_COLUMNS =
  "id, title, notes, starts_at, ends_at, source, sync_state, external_id, external_calendar_id, source_meeting_id, source_action_item_id, metadata";

const INVALID_SPAN = "End time must be after start time";
const EVENT_GONE = "This event was deleted";

/** An edit of an event that no longer exists (deleted here or elsewhere): there is nothing left to edit. */
export class EventGoneError extends Error {
  constructor() {
    super(EVENT_GONE);
    this.name = "EventGoneError";
  }
}

export const useCalendarStore = rowsStore(
  {
    name: "calendar_events",
    key: "events",
    table: "calendar_events",
    owner: "owner_id",
    // The whole window, a range at a time: a heavy calendar holds more than one read, and none may drop off its end.
    async read(userId) {
      const now = Date.now();
      // Converted as each read lands, so after the last one only its own rows are left to convert.
      // An event written between two reads may come twice: its later copy replaces the first in place.
      const events = new Map<string, CalendarEvent>();
      let offset = 0;
      for (let total = Infinity; offset < total;) {
        const { data, error, count } = await supabase
          .from("calendar_events")
          .select(EVENT_COLUMNS, { count: "exact" })
          .eq("owner_id", userId)
          .is("deleted_at", null)
          .gte("starts_at", new Date(now - 30 * DAY_MS).toISOString())
          .lte("starts_at", new Date(now + 90 * DAY_MS).toISOString())
          .order("starts_at", { ascending: true })
          .order("id", { ascending: true })
          .range(offset, offset + CALENDAR_READ - 1);
        if (error || !data) return { data: null, error };
        for (const row of data as CalendarEventRead[]) events.set(row.id, toCalendarEvent(row));
        offset += data.length;
        // A read that brings nothing ends it, whatever the count said.
        total = data.length === 0 ? offset : (count ?? offset);
      }
      return { data: [...events.values()], error: null };
    },
    convert: toCalendarEvent,
    gone: (row: CalendarEventRow) => row.deleted_at !== null && row.deleted_at !== undefined,
    // A moved event takes its place by start at once, so the list stays in start order (stable).
    order: byStartsAt,
  },
  ({ update, items, load }) => ({
    async addEvent(input: NewCalendarEvent): Promise<CalendarEvent> {
      const ownerId = await userIdOrThrow("Couldn't add event");
      if (input.endsAt.getTime() <= input.startsAt.getTime()) {
        toast.error("Invalid event", INVALID_SPAN);
        throw new Error(INVALID_SPAN);
      }
      const { data, error } = await supabase
        .from("calendar_events")
        .insert({
          owner_id: ownerId,
          title: input.title,
          notes: input.notes ?? null,
          starts_at: input.startsAt.toISOString(),
          ends_at: input.endsAt.toISOString(),
          source: "pendro",
          sync_state: "local_only",
          source_meeting_id: input.sourceMeetingId ?? null,
          source_action_item_id: input.sourceActionItemId ?? null,
          metadata: {},
        })
        .select("*")
        .single<CalendarEventRow>();
      if (error || !data) {
        const message = error?.message || "Insert failed";
        toast.error("Couldn't add event", message);
        throw new Error(message);
      }
      const event = toCalendarEvent(data);
      update((list) => (list.some((e) => e.id === event.id) ? list : [...list, event].sort(byStartsAt)));
      return event;
    },
    /**
     * Applies the patch to the list, then writes it. Throws on an end not
     * after the start (nothing written), on a refused write once the reload
     * after it has ended, and with `EventGoneError` when the event is no
     * longer there: not in the list (nothing written), or deleted in the
     * backend before the write reached it.
     */
    async updateEvent(id: string, patch: CalendarEventPatch): Promise<void> {
      const event = items().find((e) => e.id === id);
      if (!event) {
        toast.error("Couldn't update event", EVENT_GONE);
        throw new EventGoneError();
      }
      const merged: CalendarEvent = {
        ...event,
        ...(patch.title !== undefined ? { title: patch.title } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        startsAt: patch.startsAt ?? event.startsAt,
        endsAt: patch.endsAt ?? event.endsAt,
      };
      if (merged.endsAt.getTime() <= merged.startsAt.getTime()) {
        toast.error("Invalid event", INVALID_SPAN);
        throw new Error(INVALID_SPAN);
      }
      update((list) => list.map((e) => (e.id === id ? merged : e)).sort(byStartsAt));
      const columns: Record<string, unknown> = {
        ...(patch.title !== undefined ? { title: patch.title } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        ...(patch.startsAt ? { starts_at: patch.startsAt.toISOString() } : {}),
        ...(patch.endsAt ? { ends_at: patch.endsAt.toISOString() } : {}),
        // An edited own event exists only here again; synced ones keep the backend's state.
        ...(event.source === "pendro" ? { sync_state: "local_only" } : {}),
      };
      if (Object.keys(columns).length === 0) return;
      // Only a live row takes the edit; no row back means it was deleted meanwhile (the reload drops it).
      let gone = false;
      const write = supabase
        .from("calendar_events")
        .update(columns)
        .eq("id", id)
        .is("deleted_at", null)
        .select("id")
        .then(({ data, error }) => {
          gone = !error && (data ?? []).length === 0;
          return { error: gone ? { message: EVENT_GONE } : error };
        });
      const refused = await writeOrReload("Couldn't update event", write, load);
      if (gone) throw new EventGoneError();
      if (refused !== null) throw new Error(refused);
    },
    /**
     * Soft: the row gets `deleted_at`. With `leaveNoRow` the row itself goes,
     * for an event just made whose making is undone. Never throws.
     */
    async deleteEvent(id: string, { leaveNoRow = false } = {}): Promise<void> {
      update((list) => list.filter((e) => e.id !== id));
      const rows = supabase.from("calendar_events");
      await writeOrReload("Couldn't delete event", (leaveNoRow ? rows.delete() : rows.update({ deleted_at: nowIso() })).eq("id", id), load);
    },
    eventsOverlapping(start: Date, end: Date): CalendarEvent[] {
      return items().filter((e) => e.endsAt.getTime() > start.getTime() && e.startsAt.getTime() < end.getTime());
    },
  }),
);

/** Asks the backend to sync the user's connected calendars. */
export async function syncCalendar(): Promise<unknown> {
  const { data, error } = await supabase.functions.invoke("calendar-sync", { body: {} });
  if (error) throw new Error(error.message || "calendar sync failed");
  if (data === null || data === undefined) throw new Error("calendar sync failed");
  return data;
}
