// The review page against the fake backend: loads, the one summary request,
// texts over a table of meetings, and every action-item write.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import { workspaceOfTwo } from "../testing/workspace-people";

const { backend } = await installFakeBackend();
const { scriptSummary } = await import("../../tools/fake-backend/fixtures");
const { supabase } = await import("../core/backend/client");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useTasksStore } = await import("../tasks/tasks-store");
const { useCalendarStore } = await import("../tasks/calendar-store");
const { useToastStore } = await import("../core/toast/store");
const { MeetingReviewPage } = await import("./MeetingReviewPage");
const { useAuthStore } = await import("../core/auth/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  await useAuthStore.getState().init();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useMeetingsStore.getState().clear();
  useTasksStore.getState().clear();
  useCalendarStore.getState().clear();
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
});
afterEach(() => cleanup());

const open = (id: string) => renderRoute(<MeetingReviewPage />, `/meeting/${id}`, "/meeting/:id");
const meeting = (row: Record<string, unknown> = {}) =>
  backend.insertRows("meetings", [{ owner_id: ada.id, title: "Planning", status: "completed", ...row }])[0]!.id as string;
const chunks = (id: string, ...texts: string[]) =>
  backend.insertRows(
    "transcripts",
    texts.map((text, chunk_index) => ({ meeting_id: id, chunk_index, text })),
  );
const items = (id: string, ...rows: Record<string, unknown>[]) =>
  backend.insertRows(
    "action_items",
    rows.map((r, i) => ({ meeting_id: id, created_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(), ...r })),
  );
const calls = (name: string, id: string) => backend.requestsTo(`/functions/v1/${name}`).filter((r) => r.body.includes(id)).length;
const itemReads = (id: string) =>
  backend.requestsTo("/rest/v1/action_items").filter((r) => r.method === "GET" && r.query.get("meeting_id") === `eq.${id}`).length;
/** Puts the row in the store first, so the page makes exactly one load. */
const held = (id: string) => act(() => useMeetingsStore.getState().upsertMeeting(backend.rows("meetings").find((m) => m.id === id) as never));
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const loaded = () => screen.findByTestId("meeting-review");
const row = (title: string) => screen.getByText(title).closest("li") as HTMLElement;

describe("the summary request", () => {
  test("a completed meeting with chunks and no summary asks once, re-reads items once, embeds once; reopening asks nothing", async () => {
    const id = meeting();
    chunks(id, "hello there", "general kenobi");
    scriptSummary(backend, id, { summary_text: "<b>We met</b>", action_items: [{ title: "Send deck" }] });
    held(id);
    open(id);
    await screen.findByText("<b>We met</b>");
    await screen.findByText("Send deck");
    await eventually(() => calls("embed-meeting-transcripts", id) === 1, "the embedding");
    expect(calls("summarize-meeting", id)).toBe(1);
    expect(itemReads(id)).toBe(2);
    expect(document.querySelector("[data-testid=summary-body] b")).toBeNull();
    cleanup();
    open(id);
    await loaded();
    await screen.findByText("<b>We met</b>");
    expect(calls("summarize-meeting", id)).toBe(1);
    expect(calls("embed-meeting-transcripts", id)).toBe(1);
  });

  test("a meeting_title shows at once and the reload it starts asks nothing more", async () => {
    const id = meeting({ title: "Untitled" });
    chunks(id, "x");
    scriptSummary(backend, id, { meeting_title: "Pricing sync" });
    open(id);
    await screen.findByRole("heading", { name: "Pricing sync" });
    expect(useMeetingsStore.getState().meetings.find((m) => m.id === id)?.title).toBe("Pricing sync");
    await screen.findByText("A short meeting.");
    expect(calls("summarize-meeting", id)).toBe(1);
    expect(backend.rows("meetings").find((m) => m.id === id)!.title).toBe("Untitled");
  });

  test("a failure toasts, embeds nothing, and the next load asks again", async () => {
    const id = meeting();
    chunks(id, "x");
    backend.injectFault({ path: "/functions/v1/summarize-meeting", status: 500, body: { error: "model down" }, times: 1 });
    open(id);
    await waitFor(() => expect(toasts().map((t) => t[0])).toContain("Couldn't generate summary"));
    expect(screen.queryByText("Generating…")).toBeNull();
    expect(screen.getByText("Summary will appear once it's generated for this meeting.")).toBeTruthy();
    expect(calls("embed-meeting-transcripts", id)).toBe(0);
    // A rename replaces the store's row, which loads again.
    const stored = useMeetingsStore.getState().meetings.find((m) => m.id === id)!;
    act(() => useMeetingsStore.getState().upsertMeeting({ ...stored, title: "Renamed" }));
    await screen.findByText("A short meeting.");
    expect(calls("summarize-meeting", id)).toBe(2);
  });

  test("a failed summaries read asks nothing", async () => {
    const id = meeting();
    chunks(id, "x");
    backend.injectFault({ path: "/rest/v1/summaries", status: 500, body: { message: "blip" }, times: 1 });
    held(id);
    open(id);
    await loaded();
    await screen.findByText("Full transcript available");
    expect(calls("summarize-meeting", id)).toBe(0);
  });

  test("a rename during the request still ends with the summary shown and the spinner gone", async () => {
    const id = meeting();
    chunks(id, "x");
    let release: (value?: unknown) => void = () => undefined;
    backend.injectFault({ path: "/functions/v1/summarize-meeting", times: 1, until: new Promise((r) => (release = r)) });
    open(id);
    await screen.findByText("Generating…");
    const stored = useMeetingsStore.getState().meetings.find((m) => m.id === id)!;
    act(() => useMeetingsStore.getState().upsertMeeting({ ...stored, title: "Renamed" }));
    await screen.findByRole("heading", { name: "Renamed" });
    release();
    await screen.findByText("A short meeting.");
    await waitFor(() => expect(screen.queryByText("Generating…")).toBeNull());
    expect(calls("summarize-meeting", id)).toBe(1);
  });

  test.each([
    ["failed", ["x"], null, 0],
    ["scheduled", ["x"], null, 0],
    ["discarded", ["x"], null, 0],
    ["completed", [], null, 0],
    ["completed", ["x"], { summary_text: "old", generated_at: null }, 1],
    ["completed", ["x"], { summary_text: "done", generated_at: "2026-01-01T00:00:00Z" }, 0],
  ])("a %s meeting with chunks %j and summary %j asks %i times", async (status, texts, summary, asks) => {
    const id = meeting({ status });
    chunks(id, ...texts);
    if (summary) backend.insertRows("summaries", [{ meeting_id: id, ...summary }]);
    open(id);
    await loaded();
    if (summary?.summary_text) await screen.findByText(asks ? "A short meeting." : summary.summary_text);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(calls("summarize-meeting", id)).toBe(asks);
  });
});

describe("texts", () => {
  test.each([
    { status: "scheduled", summary: null, text: "Action items will appear here once the meeting summary is generated." },
    { status: "completed", summary: { summary_text: "done", generated_at: "2026-01-01T00:00:00Z" }, text: "No action items in this meeting." },
  ])("an empty action-items card of a $status meeting with summary $summary says $text", async ({ status, summary, text }) => {
    const id = meeting({ status });
    chunks(id, "x");
    if (summary) backend.insertRows("summaries", [{ meeting_id: id, ...summary }]);
    open(id);
    await loaded();
    if (summary) await screen.findByText(summary.summary_text);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryAllByText(/^(No action items in this meeting\.|Action items will appear here once the meeting summary is generated\.)$/)).toHaveLength(
      1,
    );
  });

  test.each([
    { over: { metadata: { deepgram_channels: 1, system_audio_silent: true } }, warn: "System audio wasn't captured", line: "1 person" },
    { over: { metadata: { system_audio_silent: true }, participants: [{ name: "Bo" }, { name: "Cy" }] }, warn: "System audio was on", line: "3 people" },
    { over: { kind: "solo", metadata: { deepgram_channels: 1 } }, warn: null, line: "1 person" },
    { over: { duration_seconds: 29 }, warn: null, line: "1m" },
    { over: { duration_seconds: 90 }, warn: null, line: "2m" },
  ])("$over", async ({ over, warn, line }) => {
    const id = meeting({ status: "scheduled", ...over });
    open(id);
    await loaded();
    const warning = screen.queryByTestId("one-sided");
    if (warn) expect(warning?.textContent).toContain(warn);
    else expect(warning).toBeNull();
    expect(screen.getByTestId("meeting-line").textContent).toContain(line);
  });

  test("no duration shows no minutes; a failed meeting without chunks shows its card and disabled transcript buttons", async () => {
    const id = meeting({ status: "failed", duration_seconds: 0 });
    open(id);
    await loaded();
    expect(screen.getByTestId("meeting-line").textContent).not.toMatch(/\dm\b/);
    expect(screen.getByTestId("status-card").textContent).toContain("This meeting didn't finish saving");
    expect(screen.getByText("Transcript not available")).toBeTruthy();
    expect((screen.getByRole("button", { name: "View transcript" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "View" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Action items will appear here once the meeting summary is generated.")).toBeTruthy();
  });

  test.each([
    {
      status: "completed",
      gaps: [
        { start_ms: 1000, duration_ms: 65_000 },
        { start_ms: 80_000, duration_ms: 20_000 },
      ],
      note: "1:25 of the recording couldn't be transcribed",
    },
    { status: "completed", gaps: [], note: null },
    { status: "completed", gaps: [{ start_ms: 61_400, duration_ms: null }], note: "the end of this meeting may be missing" },
    { status: "failed", gaps: [{ start_ms: 0, duration_ms: 3_000 }], note: "0:03 of the recording" },
  ])("a $status meeting with transcript gaps $gaps notes $note beside its status", async ({ status, gaps, note }) => {
    const id = meeting({ status, metadata: { transcript_gaps: gaps } });
    open(id);
    await loaded();
    const shown = screen.queryByTestId("transcript-gaps");
    if (note === null) return expect(shown).toBeNull();
    expect(shown?.textContent).toContain("Part of this meeting wasn't transcribed");
    expect(shown?.textContent).toContain(note);
    if (status === "failed") expect(screen.getByTestId("status-card").textContent).toContain("This meeting didn't finish saving");
  });

  test("an unknown meeting is not found", async () => {
    open(crypto.randomUUID());
    await screen.findByText("Meeting not found.");
  });
});

describe("action items", () => {
  beforeEach(() => vi.useRealTimers());

  test("accepting a high item with a due time makes a task and a 1-hour hold and writes the row", async () => {
    const id = meeting({ status: "scheduled" });
    const due = new Date(2026, 5, 10, 17, 1);
    const [item] = items(id, { title: "Send deck", priority: "high", proposed_due_at: due.toISOString(), source_quote: "I'll send it" });
    open(id);
    await loaded();
    fireEvent.click(within(row("Send deck")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(backend.rows("action_items").find((r) => r.id === item!.id)!.state).toBe("accepted"));
    const task = backend.rows("tasks").find((t) => t.source_action_item_id === item!.id)!;
    expect(task).toMatchObject({ title: "Send deck", due_is_date_only: false, priority: "high", source_meeting_id: id });
    const hold = backend.rows("calendar_events").find((e) => e.source_action_item_id === item!.id)!;
    expect([hold.starts_at, hold.ends_at, hold.notes]).toEqual([due.toISOString(), new Date(due.getTime() + 3_600_000).toISOString(), "I'll send it"]);
    expect(backend.rows("action_items").find((r) => r.id === item!.id)!.task_id).toBe(task.id);
    expect(screen.getByTestId("action-counts").textContent).toBe("1 accepted · 0 pending");
  });

  test("an item due 00:00 UTC makes a date-only task and a 09:00–10:00 local hold", async () => {
    const id = meeting({ status: "scheduled" });
    const [item] = items(id, { title: "File taxes", priority: "high", proposed_due_at: "2026-06-12T00:00:00.000Z" });
    open(id);
    await loaded();
    fireEvent.click(within(row("File taxes")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(backend.rows("calendar_events").some((e) => e.source_action_item_id === item!.id)).toBe(true));
    expect(backend.rows("tasks").find((t) => t.source_action_item_id === item!.id)!.due_is_date_only).toBe(true);
    const start = new Date(backend.rows("calendar_events").find((e) => e.source_action_item_id === item!.id)!.starts_at as string);
    const day = new Date("2026-06-12T00:00:00.000Z");
    expect([start.getHours(), start.getMinutes(), start.getDate()]).toEqual([9, 0, day.getDate()]);
  });

  test("with both switches off only the row is written, task_id null; no due date gets no hold", async () => {
    const id = meeting({ status: "scheduled" });
    const [off, undated] = items(id, { title: "Think", priority: "low" }, { title: "Undated", priority: "high" });
    open(id);
    await loaded();
    const think = row("Think");
    fireEvent.click(within(think).getByRole("button", { name: "Due date + destinations" }));
    fireEvent.click(within(think).getByRole("switch", { name: "Create task" }));
    fireEvent.click(within(think).getByRole("button", { name: "Accept" }));
    fireEvent.click(within(row("Undated")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(backend.rows("action_items").filter((r) => r.state === "accepted" && r.meeting_id === id)).toHaveLength(2));
    expect(backend.rows("action_items").find((r) => r.id === off!.id)!.task_id).toBeNull();
    expect(backend.rows("tasks").some((t) => t.source_action_item_id === off!.id)).toBe(false);
    expect(backend.rows("calendar_events").some((e) => e.source_action_item_id === undated!.id || e.source_action_item_id === off!.id)).toBe(false);
  });

  test('three overlapping events warn with two titles and " (+more)", and the hold is still made', async () => {
    const id = meeting({ status: "scheduled" });
    const due = new Date(2026, 5, 15, 14, 0);
    for (const t of ["A", "B", "C"])
      await useCalendarStore.getState().addEvent({ title: t, startsAt: new Date(due.getTime() - 15 * 60_000), endsAt: new Date(due.getTime() + 15 * 60_000) });
    const [item] = items(id, { title: "Crowded", priority: "high", proposed_due_at: due.toISOString() });
    open(id);
    await loaded();
    fireEvent.click(within(row("Crowded")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Calendar conflict", '"A", "B" (+more) overlap this slot.']));
    await waitFor(() => expect(backend.rows("calendar_events").some((e) => e.source_action_item_id === item!.id)).toBe(true));
  });

  test("a failed row update toasts and leaves the row pending; re-accepting makes no second task or hold", async () => {
    const id = meeting({ status: "scheduled" });
    const [item] = items(id, { title: "Retry me", priority: "high", proposed_due_at: new Date(2026, 5, 20, 11).toISOString() });
    open(id);
    await loaded();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 500, body: { message: "db down" }, times: 1 });
    fireEvent.click(within(row("Retry me")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't save action item", "db down"]));
    expect(row("Retry me").dataset.state).toBe("pending");
    fireEvent.click(within(row("Retry me")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(backend.rows("action_items").find((r) => r.id === item!.id)!.state).toBe("accepted"));
    expect(backend.rows("tasks").filter((t) => t.source_action_item_id === item!.id)).toHaveLength(1);
    expect(backend.rows("calendar_events").filter((e) => e.source_action_item_id === item!.id)).toHaveLength(1);
  });

  test("a refused row update removes the task and the hold the attempt made", async () => {
    const id = meeting({ status: "scheduled" });
    const [item] = items(id, { title: "Refused", priority: "high", proposed_due_at: new Date(2026, 5, 21, 11).toISOString() });
    open(id);
    await loaded();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 403, body: { message: "not yours" }, times: 1 });
    fireEvent.click(within(row("Refused")).getByRole("button", { name: "Accept" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't save action item", "not yours"]));
    await eventually(
      () =>
        backend
          .rows("tasks")
          .concat(backend.rows("calendar_events"))
          .every((r) => r.source_action_item_id !== item!.id),
      "the undo",
    );
  });

  test("a failed dismiss reverts; Accept all accepts every pending plain item and leaves e-mail items", async () => {
    const id = meeting({ status: "scheduled" });
    items(id, { title: "One" }, { title: "Two" }, { title: "Mail Bo", action_type: "email", recipient_name: "Bo" });
    open(id);
    await loaded();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/action_items", status: 500, body: { message: "nope" }, times: 1 });
    fireEvent.click(within(row("One")).getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't dismiss action item", "nope"]));
    expect(row("One").dataset.state).toBe("pending");
    fireEvent.click(screen.getByRole("button", { name: "Accept all" }));
    await waitFor(() => expect(screen.getByTestId("action-counts").textContent).toBe("2 accepted · 1 pending"));
    await waitFor(() => expect(backend.rows("action_items").filter((r) => r.meeting_id === id && r.state === "accepted")).toHaveLength(2));
    expect(row("Mail Bo").dataset.state).toBe("pending");
  });

  test("an e-mail item opens the compose dialog to the matched participant, lower-cased, with the draft; on failure the fallback", async () => {
    const id = meeting({ status: "scheduled", participants: [{ name: "Bo Jackson", email: "Bo@Example.com" }] });
    items(id, { title: "Mail Bo", action_type: "email", recipient_name: "Bo" }, { title: "Mail Cy", action_type: "email", recipient_name: "Cy Young" });
    open(id);
    await loaded();
    expect(within(row("Mail Cy")).getByText("No address on file — you'll add the recipient when drafting.")).toBeTruthy();
    fireEvent.click(within(row("Mail Bo")).getByRole("button", { name: "Send" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("bo@example.com");
    expect((within(dialog).getByDisplayValue("About: Mail Bo") as HTMLInputElement).value).toBe("About: Mail Bo");
    cleanup();
    backend.injectFault({ path: "/functions/v1/draft-email", status: 500, body: { error: "no" }, times: 1 });
    open(id);
    await loaded();
    fireEvent.click(within(row("Mail Cy")).getByRole("button", { name: "Send" }));
    const blank = await screen.findByRole("dialog");
    expect(toasts().map((t) => t[0])).toContain("Couldn't draft the email — opening a blank one");
    expect((within(blank).getByDisplayValue(/Hi Cy,/) as HTMLTextAreaElement).value).toBe("Hi Cy,\n\nMail Cy\n\nBest,");
  });

  test("a voice memo with two plain items, one timed: two tasks, one 30-minute reminder, one toast; reopening adds nothing", async () => {
    const id = meeting({ kind: "solo", status: "scheduled", title: "Voice memo" });
    const due = new Date(2026, 5, 22, 10, 30);
    items(id, { title: "Buy milk" }, { title: "Call mum", proposed_due_at: due.toISOString() }, { title: "Mail", action_type: "email" });
    open(id);
    await waitFor(() => expect(toasts()).toContainEqual(["Voice memo captured", "2 tasks · 1 reminder"]));
    const made = backend.rows("tasks").filter((t) => t.source_meeting_id === id);
    expect(made).toHaveLength(2);
    const reminders = backend.rows("calendar_events").filter((e) => e.source_meeting_id === id);
    expect(reminders.map((e) => [e.starts_at, e.ends_at])).toEqual([[due.toISOString(), new Date(due.getTime() + 30 * 60_000).toISOString()]]);
    await waitFor(() => expect(screen.getByTestId("action-counts").textContent).toBe("2 accepted · 1 pending"));
    cleanup();
    useToastStore.setState({ toasts: [] });
    open(id);
    await loaded();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(backend.rows("tasks").filter((t) => t.source_meeting_id === id)).toHaveLength(2);
    expect(toasts()).toEqual([]);
  });
});

describe("someone else's meeting", () => {
  const carl = backend.addUser("carl@example.com", PASSWORD);
  backend.insertRows("profiles", [{ id: carl.id, email: carl.email, full_name: "Carl Cole" }]);
  const theirs = (row: Record<string, unknown> = {}) =>
    backend.insertRows("meetings", [{ owner_id: carl.id, title: "Carl's call", status: "completed", ...row }])[0]!.id as string;
  const workspaceOf = (role: "owner" | "member") => workspaceOfTwo(backend, ada.id, carl.id, role);
  test.each([
    {
      viewer: "a share's recipient",
      arrange: () => {
        const id = theirs();
        backend.insertRows("meeting_shares", [{ meeting_id: id, owner_id: carl.id, recipient_email: ada.email }]);
        return id;
      },
      // No workspace: no badge.
      badge: null,
      readsItems: false,
    },
    { viewer: "the workspace's owner", arrange: () => theirs({ workspace_id: workspaceOf("owner") }), badge: "Recorded by Carl Cole", readsItems: true },
    {
      viewer: 'a member, of a "workspace" meeting',
      arrange: () => theirs({ workspace_id: workspaceOf("member"), visibility: "workspace" }),
      badge: "Recorded by Carl Cole",
      readsItems: true,
    },
  ])("$viewer reads it, is told whose it is by the roster, and gets none of the owner's tools", async ({ arrange, badge, readsItems }) => {
    const id = arrange();
    chunks(id, "hello");
    items(id, { title: "Carl's task" }, { title: "Mail Dana", action_type: "email", recipient_email: "dana@example.com" });
    open(id);
    await loaded();
    if (badge) await screen.findByText(badge);
    if (readsItems) await screen.findByText("Carl's task");
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(screen.queryByTestId("owner-line")?.textContent ?? null).toBe(badge);
    expect(calls("summarize-meeting", id)).toBe(0);
    for (const name of ["Accept", "Accept all", "Dismiss", "Send", "Share", "Rename meeting", "Send follow-up email", "Schedule follow-up"])
      expect(screen.queryByRole("button", { name }), name).toBeNull();
    for (const testId of ["visibility-control", "research-panel", "crm-panel", "documents-card"]) expect(screen.queryByTestId(testId), testId).toBeNull();
    expect(screen.getByRole("heading", { name: "Carl's call" })).toBeTruthy();
    expect(screen.getByTestId("transcript-card").textContent).toContain("1 chunks");
    expect(backend.rows("tasks").filter((t) => t.owner_id === ada.id && t.source_meeting_id === id)).toEqual([]);
  });

  test("the owner's own view of a workspace meeting shows no owner badge", async () => {
    const id = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Ada's call", status: "completed", workspace_id: workspaceOf("owner") }])[0]!
      .id as string;
    open(id);
    await loaded();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(screen.queryByTestId("owner-line")).toBeNull();
  });

  test("a teammate's voice memo is read, not applied: no task or reminder is made for the viewer", async () => {
    const id = theirs({ kind: "solo", status: "scheduled", title: "Carl's memo", workspace_id: workspaceOf("member"), visibility: "workspace" });
    items(id, { title: "Buy milk" }, { title: "Call mum", proposed_due_at: new Date(2026, 5, 22, 10, 30).toISOString() });
    open(id);
    await loaded();
    await screen.findByText("Buy milk");
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(backend.rows("tasks").filter((t) => t.source_meeting_id === id)).toEqual([]);
    expect(backend.rows("calendar_events").filter((e) => e.source_meeting_id === id)).toEqual([]);
    expect(toasts().map((t) => t[0])).not.toContain("Voice memo captured");
  });
});
