// Tasks, calendar and dashboard: meeting preparation.
import { isRecord, json } from "../http";
import type { BackendApi, BackendFunction } from "../types";
import { failure } from "./common";

export const assumptions = [
  "`meeting-prep` takes {calendar_event_id, force?} of one of the caller's own calendar events that isn't deleted, and answers {brief: {headline, sections, people}, known_count, generated_at, cached}; any other event answers 404 with the error body. The brief is scripted per event by tests (`scriptMeetingPrep`, answered as scripted, malformed included); unscripted, a headline naming the event's title. It keeps the last brief of each event: asked again without `force` it answers that one with `cached` true; `force` true makes a new one.",
];

const scripts = new WeakMap<BackendApi, Map<string, unknown>>();
const kept = new WeakMap<BackendApi, Map<string, string>>();

const mapOf = <T>(store: WeakMap<BackendApi, Map<string, T>>, backend: BackendApi) => {
  const map = store.get(backend) ?? new Map<string, T>();
  store.set(backend, map);
  return map;
};

/** What `meeting-prep` answers for a calendar event of this backend, as given (any value); `cached` and `generated_at` are the fake's. */
export function scriptMeetingPrep(backend: BackendApi, calendarEventId: string, answer: unknown): void {
  mapOf(scripts, backend).set(calendarEventId, answer);
}

export const functions: Record<string, BackendFunction> = {
  "meeting-prep"(ctx) {
    const user = ctx.user;
    if (!user) return failure(401, "unauthorized", "Not signed in");
    const input = isRecord(ctx.body) ? ctx.body : {};
    const event = ctx.rows("calendar_events").find((r) => r.id === input.calendar_event_id && r.owner_id === user.id && r.deleted_at == null);
    if (!event) return failure(404, "not_found", "Calendar event not found");
    const id = String(event.id);
    const briefs = mapOf(kept, ctx.backend);
    const before = briefs.get(id);
    const cached = input.force !== true && before !== undefined;
    const generated_at = cached ? before : new Date(ctx.now()).toISOString();
    briefs.set(id, generated_at);
    const script = mapOf(scripts, ctx.backend);
    const title = typeof event.title === "string" && event.title ? event.title : "your meeting";
    const answer = script.has(id) ? script.get(id) : { brief: { headline: `Prep for ${title}`, sections: [], people: [] }, known_count: 0 };
    return json(200, isRecord(answer) ? { generated_at, ...answer, cached } : answer);
  },
};
