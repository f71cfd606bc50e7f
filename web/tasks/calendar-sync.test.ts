// @vitest-environment node
// Calendar sync against the fake backend: connected calendars reach the store
// with their meeting links, the sync repeats every 15 minutes until stopped,
// and a failure is only a debug line.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { User } from "@supabase/supabase-js";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { externalCalendar, seedExternalCalendar } from "../../tools/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useCalendarStore } = await import("./calendar-store");
const { startCalendarSync, CALENDAR_SYNC_INTERVAL_MS } = await import("./calendar-sync");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const hour = 3_600_000;
const at = (hours: number) => new Date(Date.now() + hours * hour).toISOString();

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  useAuthStore.setState({ user: { id: ada.id, email: ada.email } as User });
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useCalendarStore.getState().clear();
  backend.deleteRows("calendar_events", () => true);
  backend.deleteRows("external_calendar_connections_public", () => true);
  backend.requests.length = 0;
  for (const user of [ada, bob]) for (const provider of ["google", "outlook"] as const) seedExternalCalendar(backend, user.id, provider, []);
});
afterEach(() => vi.useRealTimers());

const syncCalls = () => backend.requestsTo("/functions/v1/calendar-sync").length;
const connect = (userId: string, provider: "google" | "outlook") =>
  backend.insertRows("external_calendar_connections_public", [
    { user_id: userId, provider, external_email: "x@example.com", scopes: ["calendar.events", "Calendars.ReadWrite"] },
  ]);

describe("the fake's calendar-sync", () => {
  test("copies each connected calendar, brings copies up to date, soft-deletes what is gone, leaves others alone", async () => {
    connect(ada.id, "google");
    connect(bob.id, "google");
    seedExternalCalendar(backend, ada.id, "google", [
      { id: "g1", calendar_id: "primary", title: "Board", starts_at: at(1), ends_at: at(2), meeting_url: "https://meet.google.com/abc-defg-hij" },
      { id: "g2", calendar_id: "work", title: "1:1", starts_at: at(3), ends_at: at(4) },
    ]);
    seedExternalCalendar(backend, ada.id, "outlook", [{ id: "o1", calendar_id: "primary", title: "Not connected", starts_at: at(1), ends_at: at(2) }]);
    seedExternalCalendar(backend, bob.id, "google", [{ id: "b1", calendar_id: "primary", title: "Bob's", starts_at: at(1), ends_at: at(2) }]);

    expect((await supabase.functions.invoke("calendar-sync", { body: {} })).data).toEqual({ ok: true, synced: 2, removed: 0 });
    const copies = () =>
      backend.rows("calendar_events").map((r) => [r.owner_id, r.source, r.external_id, r.external_calendar_id, r.title, r.deleted_at === null]);
    expect(copies()).toEqual([
      [ada.id, "google", "g1", "primary", "Board", true],
      [ada.id, "google", "g2", "work", "1:1", true],
    ]);

    const calendar = externalCalendar(backend, ada.id, "google");
    calendar[0]!.title = "Board meeting";
    calendar.splice(1, 1);
    expect((await supabase.functions.invoke("calendar-sync", { body: {} })).data).toEqual({ ok: true, synced: 1, removed: 1 });
    expect(copies()).toEqual([
      [ada.id, "google", "g1", "primary", "Board meeting", true],
      [ada.id, "google", "g2", "work", "1:1", false],
    ]);
    // Nothing changed: nothing written.
    expect((await supabase.functions.invoke("calendar-sync", { body: {} })).data).toEqual({ ok: true, synced: 0, removed: 0 });
  });

  test("an event made through the create-event function comes back with the next sync", async () => {
    connect(ada.id, "outlook");
    const made = await supabase.functions.invoke("outlook-create-event", { body: { title: "Follow-up", starts_at: at(5), ends_at: at(6), notes: "Agenda" } });
    expect(made.error).toBeNull();
    await supabase.functions.invoke("calendar-sync", { body: {} });
    expect(backend.rows("calendar_events")).toMatchObject([
      { owner_id: ada.id, source: "outlook", external_id: made.data.outlook_event_id, title: "Follow-up", notes: "Agenda", sync_state: "synced" },
    ]);
  });
});

describe("startCalendarSync", () => {
  test("syncs at once and shows the events with their links, every 15 minutes, until stopped", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    connect(ada.id, "google");
    seedExternalCalendar(backend, ada.id, "google", [
      { id: "g1", calendar_id: "primary", title: "Board", starts_at: at(1), ends_at: at(2), meeting_url: "https://meet.google.com/abc-defg-hij" },
    ]);
    const stop = startCalendarSync();
    await eventually(() => useCalendarStore.getState().events.length === 1, "the synced event");
    expect(useCalendarStore.getState().events[0]).toMatchObject({ title: "Board", source: "google", meetingUrl: "https://meet.google.com/abc-defg-hij" });
    expect(syncCalls()).toBe(1);

    vi.advanceTimersByTime(CALENDAR_SYNC_INTERVAL_MS - 1);
    expect(syncCalls()).toBe(1);
    vi.advanceTimersByTime(1);
    await eventually(() => syncCalls() === 2, "the second sync");
    stop();
    vi.advanceTimersByTime(3 * CALENDAR_SYNC_INTERVAL_MS);
    await new Promise((r) => setTimeout(r, 50));
    expect(syncCalls()).toBe(2);
  });

  test("reloads only after a sync that wrote something, or whose answer carries no counts", async () => {
    const reloads = () => backend.requestsTo("/rest/v1/calendar_events").length;
    connect(ada.id, "google");
    seedExternalCalendar(backend, ada.id, "google", [{ id: "g1", calendar_id: "primary", title: "Board", starts_at: at(1), ends_at: at(2) }]);
    const first = startCalendarSync();
    await eventually(() => useCalendarStore.getState().events.length === 1, "the synced event");
    first();
    expect(reloads()).toBe(1);

    // The same calendar again: the answer says nothing was written, so the store's rows stand.
    const second = startCalendarSync();
    await eventually(() => syncCalls() === 2, "the second sync");
    await new Promise((r) => setTimeout(r, 50));
    second();
    expect(reloads()).toBe(1);

    // An answer without the counts can't say it changed nothing.
    backend.injectFault({ path: "/functions/v1/calendar-sync", status: 200, body: { ok: true }, times: 1 });
    const third = startCalendarSync();
    await eventually(() => reloads() === 2, "the reload after an answer without counts");
    third();
  });

  test("a failed sync writes only the debug line and reloads nothing", async () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const others = (["log", "info", "warn", "error"] as const).map((level) => vi.spyOn(console, level));
    backend.injectFault({ path: "/functions/v1/calendar-sync", status: 500, body: { error: "down" }, times: 1 });
    const stop = startCalendarSync();
    await eventually(() => debug.mock.calls.length > 0, "the debug line");
    stop();
    expect(debug.mock.calls.map((c) => c[0])).toEqual(["calendar sync failed"]);
    for (const spy of others) expect(spy).not.toHaveBeenCalled();
    expect(backend.requestsTo("/rest/v1/calendar_events")).toEqual([]);
    debug.mockRestore();
    others.forEach((spy) => spy.mockRestore());
  });
});
