// The meeting route's choice of screen, its waiting screen's re-reads and the
// calendar-event stub, against the fake backend.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../../testing/fake-backend";
import { renderRoute } from "../../testing/render-route";
import { workspaceOfTwo } from "../../testing/workspace-people";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useMeetingsStore } = await import("../../shared/meetings/meetings-store");
const { useRecordLauncherStore } = await import("../../shared/meetings/launcher-store");
const { MeetingRoute, MEETING_POLL_INTERVAL_MS } = await import("./MeetingRoute");
const { useAuthStore } = await import("../../core/auth/store");
const { enterFakeShell } = await import("../../testing/fake-shell");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  await useAuthStore.getState().init();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useMeetingsStore.getState().clear();
  // A launcher is mounted with the meeting pages.
  useRecordLauncherStore.setState({ quickStartNonce: 0, defaultTitle: null, launchers: 1 });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const open = (id: string) => renderRoute(<MeetingRoute />, `/meeting/${id}`, "/meeting/:id");
const meeting = (row: Record<string, unknown>) => backend.insertRows("meetings", [{ owner_id: ada.id, title: "Planning", ...row }])[0]!.id as string;
const event = (row: Record<string, unknown>) => backend.insertRows("calendar_events", [{ owner_id: ada.id, ...row }])[0]!.id as string;

describe("the meeting route", () => {
  test.each([
    ["completed", "Review"],
    ["failed", "Review"],
    ["scheduled", "Review"],
    ["discarded", "Review"],
    ["processing", "Transcribing and summarizing your recording…"],
  ])("a %s meeting shows %j", async (status, text) => {
    open(meeting({ status }));
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    await screen.findByText(text);
    expect(screen.queryByTestId("meeting-review") !== null).toBe(text === "Review");
    // The title is set by an effect, which can run after the heading is drawn.
    await waitFor(() => expect(document.title).toBe("Planning — Pendro"));
  });

  test.each(["recording", "paused", "archived"])("a %s meeting gets the live page", async (status) => {
    open(meeting({ status }));
    await screen.findByTestId("live-recording");
  });

  describe("someone else's meeting being recorded", () => {
    const carl = backend.addUser("carl@example.com", PASSWORD);
    backend.insertRows("profiles", [{ id: carl.id, email: carl.email, full_name: "Carl Cole" }]);
    test.each([
      {
        viewer: "a share's recipient",
        arrange: () => {
          const id = backend.insertRows("meetings", [{ owner_id: carl.id, title: "Carl's call", status: "recording" }])[0]!.id as string;
          backend.insertRows("meeting_shares", [{ meeting_id: id, owner_id: carl.id, recipient_email: ada.email }]);
          return id;
        },
        owner: "carl@example.com",
      },
      ...(["owner", "member"] as const).map((role) => ({
        viewer: role === "owner" ? "the workspace's owner" : 'a member, of a "workspace" meeting',
        arrange: () => {
          const ws = workspaceOfTwo(backend, ada.id, carl.id, role);
          return backend.insertRows("meetings", [
            { owner_id: carl.id, workspace_id: ws, visibility: "workspace", title: "Carl's call", status: "recording" },
          ])[0]!.id as string;
        },
        owner: null,
      })),
    ])("$viewer sees it read-only: no start, no key, no notes, no End", async ({ arrange, owner }) => {
      const shell = enterFakeShell("main");
      const recorder = shell.recorder();
      try {
        const keys = backend.requestsTo("/functions/v1/deepgram-token").length;
        open(arrange());
        const screenShown = await screen.findByTestId("being-recorded");
        expect(screenShown.textContent).toContain("Carl's call");
        await screen.findByText(owner ? `Being recorded by ${owner}` : /^Being recorded by (Carl Cole|carl@example.com)$/);
        await act(() => new Promise((r) => setTimeout(r, 50)));
        expect([recorder.starts.length, backend.requestsTo("/functions/v1/deepgram-token").length - keys]).toEqual([0, 0]);
        expect(screen.queryByTestId("live-recording")).toBeNull();
        expect(screen.queryByRole("textbox")).toBeNull();
        for (const name of [/End/, /Pause/, /Discard/]) expect(screen.queryByRole("button", { name })).toBeNull();
      } finally {
        shell.leave();
        await recorder.close();
      }
    });
  });

  test("a meeting already in the store is not read again by the route", async () => {
    const id = meeting({ status: "completed" });
    act(() => useMeetingsStore.getState().upsertMeeting(backend.rows("meetings").find((m) => m.id === id) as never));
    const reads = () => backend.requestsTo("/rest/v1/meetings").filter((r) => r.query.get("id") === `eq.${id}`).length;
    open(id);
    await screen.findByRole("heading", { name: "Planning" });
    expect(reads()).toBe(0);
  });

  test("while processing it re-reads the row every 2 s and shows the review once the backend moved it on", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const id = meeting({ status: "processing" });
    open(id);
    await screen.findByText("Transcribing and summarizing your recording…");
    const reads = () => backend.requestsTo("/rest/v1/meetings").filter((r) => r.query.get("id") === `eq.${id}`).length;
    const before = reads();
    await act(() => vi.advanceTimersByTimeAsync(MEETING_POLL_INTERVAL_MS));
    await vi.waitFor(() => expect(reads()).toBe(before + 1));
    backend.rows("meetings").find((m) => m.id === id)!.status = "completed";
    await act(() => vi.advanceTimersByTimeAsync(MEETING_POLL_INTERVAL_MS));
    await screen.findByTestId("meeting-review");
  });
});

describe("the calendar-event stub", () => {
  test.each([
    ["new", "an id that is nothing"],
    ["", "another user's event"],
    ["", "another user's meeting"],
  ])("%s%s ends on the not-found view", async (given, what) => {
    let id = given;
    if (what === "another user's event") id = backend.insertRows("calendar_events", [{ owner_id: bob.id, title: "Bob's call" }])[0]!.id as string;
    if (what === "another user's meeting") id = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }])[0]!.id as string;
    const { at } = open(id);
    await screen.findByText("Couldn't open this meeting");
    expect(screen.getByText("It may have been deleted, or you don't have access to it.")).toBeTruthy();
    expect(screen.queryByText("Bob's call")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back to dashboard" }));
    expect(at()).toBe("/");
  });

  test.each([
    { title: "Design review", url: "https://meet.example.com/abc", join: true, heading: "Design review", quick: "Design review" },
    { title: "", url: "http://192.168.0.10/join", join: false, heading: "Calendar event", quick: null },
    { title: "Standup", url: null, join: false, heading: "Standup", quick: "Standup" },
  ])("an event titled $title with the link $url", async ({ title, url, join, heading, quick }) => {
    open(event({ title, metadata: url ? { meeting_url: url } : {} }));
    await screen.findByText(heading);
    expect(screen.getByText("This calendar event doesn't have a recording yet.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Join meeting" }) !== null).toBe(join);
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    expect(useRecordLauncherStore.getState()).toMatchObject({ quickStartNonce: 1, defaultTitle: quick });
  });
});
