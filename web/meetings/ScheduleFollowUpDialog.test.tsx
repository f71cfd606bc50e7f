// The follow-up dialog with the real calendar calls against the fake backend,
// and its time and attendee helpers by table.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { json } from "../../tools/fake-backend/http";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { ScheduleFollowUpDialog } = await import("./ScheduleFollowUpDialog");
const { correctedEnd, nextBusinessMorning, splitAttendees, toLocalInputValue, writableConnections } = await import("./follow-up");

const PASSWORD = "long enough";
const ivy = backend.addUser("ivy@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ivy.email, password: PASSWORD });
const meetingId = backend.insertRows("meetings", [{ owner_id: ivy.id, title: "Planning" }])[0]!.id as string;

const CONNECTIONS = "external_calendar_connections_public";
const EVENTS_SCOPE = "https://www.googleapis.com/auth/calendar.events";
const google = (email: string, connected_at: string, scopes = [EVENTS_SCOPE]) => ({
  user_id: ivy.id,
  provider: "google",
  external_email: email,
  scopes,
  connected_at,
});
const outlook = (email: string, connected_at: string, scopes = ["Calendars.ReadWrite"]) => ({
  user_id: ivy.id,
  provider: "outlook",
  external_email: email,
  scopes,
  connected_at,
});
const original = new Map(backend.functions);

function connect(...rows: Record<string, unknown>[]) {
  backend.tables.set(CONNECTIONS, []);
  backend.insertRows(CONNECTIONS, rows);
}
const calls = (name: string) => backend.mailCalendarCalls.filter((c) => c.name === name);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const open = () =>
  renderRoute(
    <ScheduleFollowUpDialog open onOpenChange={() => undefined} meetingId={meetingId} defaultTitle="Follow-up: Planning" defaultNotes="Recap" />,
    "/meeting/x",
  );
const createButton = () => screen.getByRole("button", { name: "Create event" });

beforeEach(() => {
  connect(google("ivy@gmail.com", "2026-03-01T10:00:00Z"));
  useToastStore.setState({ toasts: [] });
  backend.mailCalendarCalls.length = 0;
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => cleanup());

describe("the helpers", () => {
  test.each([
    ["Friday", new Date(2026, 2, 13, 16, 45), new Date(2026, 2, 16, 9, 0)],
    ["Saturday", new Date(2026, 2, 14, 8, 0), new Date(2026, 2, 16, 9, 0)],
    ["Sunday", new Date(2026, 2, 15, 23, 59), new Date(2026, 2, 16, 9, 0)],
    ["Monday", new Date(2026, 2, 16, 7, 0), new Date(2026, 2, 17, 9, 0)],
    ["the last day of a month", new Date(2026, 3, 30, 12, 0), new Date(2026, 4, 1, 9, 0)],
  ])("nextBusinessMorning from a %s", (_, today, expected) => {
    expect(nextBusinessMorning(today)).toEqual(expected);
  });

  test.each([
    ["an end before the start", "2026-03-16T09:00", "2026-03-16T08:00", "2026-03-16T09:30"],
    ["an end equal to the start", "2026-03-16T23:45", "2026-03-16T23:45", "2026-03-17T00:15"],
    ["an end after the start", "2026-03-16T09:00", "2026-03-16T11:00", "2026-03-16T11:00"],
    ["an unreadable start", "", "2026-03-16T08:00", "2026-03-16T08:00"],
  ])("correctedEnd: %s", (_, start, end, expected) => {
    expect(correctedEnd(start, end)).toBe(expected);
  });

  test("toLocalInputValue pads to the input's form", () => {
    expect(toLocalInputValue(new Date(2026, 0, 5, 7, 3))).toBe("2026-01-05T07:03");
  });

  test.each([
    ["a@x.com, b@x.com; c@x.com;", ["a@x.com", "b@x.com", "c@x.com"]],
    [" ; , ", []],
    ["not an address", ["not an address"]],
  ])("splitAttendees(%j)", (text, expected) => {
    expect(splitAttendees(text)).toEqual(expected);
  });

  test("writableConnections keeps the newest writable connection of each provider", () => {
    const row = (provider: "google" | "outlook", email: string, scopes: string[]) => ({ provider, email, scopes, connected_at: "" });
    const kept = writableConnections([
      row("google", "new@gmail.com", [EVENTS_SCOPE]),
      row("outlook", "read@contoso.com", ["Calendars.Read"]),
      row("google", "old@gmail.com", [EVENTS_SCOPE]),
      row("outlook", "me@contoso.com", ["Calendars.ReadWrite"]),
    ]);
    expect(kept.map((c) => c.email)).toEqual(["new@gmail.com", "me@contoso.com"]);
  });
});

describe("the dialog", () => {
  test("opens with the defaults: next business morning, half an hour, invites off", async () => {
    open();
    await screen.findByTestId("provider-line");
    const first = nextBusinessMorning();
    expect(screen.getByLabelText("Starts")).toHaveProperty("value", toLocalInputValue(first));
    expect(screen.getByLabelText("Ends")).toHaveProperty("value", toLocalInputValue(new Date(first.getTime() + 30 * 60_000)));
    expect(screen.getByLabelText("Title")).toHaveProperty("value", "Follow-up: Planning");
    expect(screen.getByLabelText("Notes (optional)")).toHaveProperty("value", "Recap");
    expect(screen.queryByLabelText("Email invites to attendees")).toBeNull();
  });

  test("typing an end before the start moves it to start + 30 minutes", async () => {
    open();
    await screen.findByTestId("provider-line");
    fireEvent.change(screen.getByLabelText("Starts"), { target: { value: "2030-05-06T10:00" } });
    fireEvent.change(screen.getByLabelText("Ends"), { target: { value: "2030-05-06T09:00" } });
    expect(screen.getByLabelText("Ends")).toHaveProperty("value", "2030-05-06T10:30");
  });

  test("three addresses with invites off: three attendees, send_invites false, no invites in the toast", async () => {
    open();
    await screen.findByTestId("provider-line");
    fireEvent.change(screen.getByLabelText("Attendees (optional)"), { target: { value: "a@x.com, b@x.com; c@x.com;" } });
    expect(screen.getByLabelText("Email invites to attendees")).toHaveProperty("disabled", false);
    fireEvent.click(createButton());
    await screen.findByText("Event created");
    const body = calls("gcal-create-event")[0]!.body as Record<string, unknown>;
    const first = nextBusinessMorning();
    expect(body).toStrictEqual({
      title: "Follow-up: Planning",
      starts_at: first.toISOString(),
      ends_at: new Date(first.getTime() + 30 * 60_000).toISOString(),
      notes: "Recap",
      attendees: ["a@x.com", "b@x.com", "c@x.com"],
      meeting_id: meetingId,
      send_invites: false,
    });
    expect(toasts()).toContainEqual(["Follow-up scheduled", "Added to your Google calendar."]);
    expect(screen.getByRole("link", { name: "Open event" }).getAttribute("href")).toMatch(/^https:\/\/calendar\.google\.com\//);
    expect(screen.getByText("Close", { selector: "button" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Create event" })).toBeNull();
  });

  test("invites on, then the attendees cleared: the switch hides, stays on, no attendees and no invites in the toast", async () => {
    open();
    await screen.findByTestId("provider-line");
    fireEvent.change(screen.getByLabelText("Attendees (optional)"), { target: { value: "a@x.com" } });
    fireEvent.click(screen.getByLabelText("Email invites to attendees"));
    fireEvent.change(screen.getByLabelText("Attendees (optional)"), { target: { value: "  " } });
    expect(screen.queryByLabelText("Email invites to attendees")).toBeNull();
    fireEvent.click(createButton());
    await screen.findByText("Event created");
    const body = calls("gcal-create-event")[0]!.body as Record<string, unknown>;
    expect(body.send_invites).toBe(true);
    expect("attendees" in body).toBe(false);
    expect(toasts()).toContainEqual(["Follow-up scheduled", "Added to your Google calendar."]);
  });

  test("reopening after a created event shows a fresh form with the defaults", async () => {
    const view = (open: boolean) => (
      <ScheduleFollowUpDialog open={open} onOpenChange={() => undefined} meetingId={meetingId} defaultTitle="Follow-up: Planning" defaultNotes="Recap" />
    );
    const { rerender } = render(<MemoryRouter>{view(true)}</MemoryRouter>);
    await screen.findByTestId("provider-line");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Changed" } });
    fireEvent.click(createButton());
    await screen.findByText("Event created");
    rerender(<MemoryRouter>{view(false)}</MemoryRouter>);
    rerender(<MemoryRouter>{view(true)}</MemoryRouter>);
    await screen.findByTestId("provider-line");
    expect(screen.getByLabelText("Title")).toHaveProperty("value", "Follow-up: Planning");
    expect(screen.queryByText("Event created")).toBeNull();
  });

  test("a 412 shows the reconnect notice and keeps the form", async () => {
    backend.functions.set("gcal-create-event", () => json(412, { error: { code: "precondition_failed", message: "revoked" } }));
    open();
    await screen.findByTestId("provider-line");
    fireEvent.click(createButton());
    await screen.findByText("Google needs to be reconnected");
    expect(screen.getByText("Permissions lost or access revoked. Reconnect in Settings → Integrations.")).toBeTruthy();
    expect(createButton()).toHaveProperty("disabled", false);
    expect(toasts()).toEqual([]);
  });

  test("another failure toasts its message", async () => {
    backend.functions.set("gcal-create-event", () => json(500, { error: { code: "boom", message: "calendar is down" } }));
    open();
    await screen.findByTestId("provider-line");
    fireEvent.click(createButton());
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't create event", "calendar is down"]));
  });

  test("validation warnings send nothing", async () => {
    open();
    await screen.findByTestId("provider-line");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "   " } });
    fireEvent.click(createButton());
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Sync" } });
    fireEvent.change(screen.getByLabelText("Starts"), { target: { value: "" } });
    fireEvent.click(createButton());
    expect(toasts()).toEqual([
      ["Add a title", "What's the meeting about?"],
      ["Invalid time", "Pick a valid start and end."],
    ]);
    expect(calls("gcal-create-event")).toEqual([]);
  });

  test("Google without the events scope and Outlook with Calendars.ReadWrite: only Outlook, on one line", async () => {
    connect(
      google("ivy@gmail.com", "2026-03-02T10:00:00Z", ["https://www.googleapis.com/auth/calendar.readonly"]),
      outlook("ivy@contoso.com", "2026-03-01T10:00:00Z"),
    );
    open();
    const line = await screen.findByTestId("provider-line");
    expect(line.textContent).toBe("Creating on ivy@contoso.com (Outlook)");
    expect(screen.queryByTestId("provider-bar")).toBeNull();
  });

  test("two Google and one Outlook connection: Switch goes between the newest Google and Outlook", async () => {
    connect(google("new@gmail.com", "2026-03-03T10:00:00Z"), outlook("ivy@contoso.com", "2026-03-02T10:00:00Z"));
    backend.insertRows(CONNECTIONS, [google("old@gmail.com", "2026-03-01T10:00:00Z")]);
    open();
    const bar = await screen.findByTestId("provider-bar");
    expect(bar.textContent).toContain("new@gmail.com");
    fireEvent.click(screen.getByRole("button", { name: "Switch" }));
    expect(bar.textContent).toContain("ivy@contoso.com");
    fireEvent.click(screen.getByRole("button", { name: "Switch" }));
    expect(bar.textContent).toContain("new@gmail.com");
    expect(createButton()).toHaveProperty("disabled", false);
  });

  test("no writable connection: the notice, and Create event stays disabled", async () => {
    connect();
    const { at } = open();
    await screen.findByText("No calendar account connected");
    expect(createButton()).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(at()).toBe("/settings");
  });

  test.each([
    ["a javascript: link", "javascript:alert(1)"],
    ["an empty link", ""],
  ])("%s shows no Open event", async (_, link) => {
    backend.functions.set("gcal-create-event", () => json(200, { html_link: link, google_event_id: "e1" }));
    open();
    await screen.findByTestId("provider-line");
    fireEvent.click(createButton());
    await screen.findByText("Event created");
    expect(screen.queryByText("Open event")).toBeNull();
  });
});
