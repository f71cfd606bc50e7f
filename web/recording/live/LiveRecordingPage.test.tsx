// The live page's lifecycle through the meeting route, against the fake
// backend and a scripted shell whose recorder answers the recording commands
// and serves the control server's stop route.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { eventually, installFakeBackend } from "../../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../../testing/fake-shell";
import { quietConsole } from "../../testing/console";
import { renderRoute } from "../../testing/render-route";
import { json } from "../../../tools/fake-backend/http";
import type { FakeRecorder } from "../../../e2e/support/recorder";

const { backend } = await installFakeBackend();
quietConsole("warn", /^(meeting-finalize failed|transcript insert failed|stopping a start answered after End failed)/);
const { supabase } = await import("../../core/backend/client");
const { useAuthStore } = await import("../../core/auth/store");
const { useMeetingsStore } = await import("../../shared/meetings/meetings-store");
const { useAccountsStore } = await import("../../brain/accounts-store");
const { useToastStore } = await import("../../core/toast/store");
const { MeetingRoute } = await import("../../app/routes/MeetingRoute");
const { closeWriter } = await import("../transcript-writer");
const { START_WAIT_MS } = await import("./use-capture");
const { markTourSeen } = await import("../../core/tour/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email, privacy_mode: true, profile_facts: { company_name: "Acme Corp" } }]);

let shell: TestShell | null = null;
let recorder: FakeRecorder;
let meetingId: string;
let releaseRoute: (() => void) | null = null;

beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
  await useAuthStore.getState().init();
  markTourSeen("meeting", ada.id);
});
beforeEach(() => {
  localStorage.removeItem("pendro.aec_enabled");
  useMeetingsStore.getState().clear();
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  releaseRoute?.();
  releaseRoute = null;
  cleanup();
  closeWriter(meetingId);
  backend.clearFaults();
  vi.useRealTimers();
});
afterAll(async () => {
  shell?.leave();
  await recorder?.close();
  await useAuthStore.getState().signOut();
});

function newMeeting(row: Record<string, unknown> = {}): string {
  meetingId = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Weekly sync", status: "recording", ...row }])[0]!.id as string;
  return meetingId;
}

// One shell and recorder for the file's tests in the shell: the page caches the control server's address for its life.
function inShell(): FakeRecorder {
  if (!shell) {
    shell = enterFakeShell("main").answer("plugin:os|platform", "linux");
    recorder = shell.recorder();
  }
  recorder.reset();
  return recorder;
}

const stored = () => backend.rows("meetings").find((m) => m.id === meetingId)!;
const phase = () => document.querySelector<HTMLElement>("[data-testid=live-recording]")?.dataset.phase;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const rows = () =>
  backend
    .rows("transcripts")
    .filter((r) => r.meeting_id === meetingId)
    .sort((a, b) => (a.chunk_index as number) - (b.chunk_index as number))
    .map((r) => [r.chunk_index, r.text, r.source, r.speaker_label]);
const open = (id = meetingId) => renderRoute(<MeetingRoute />, `/meeting/${id}`, "/meeting/:id");
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
/** Polls between short acts, so React renders what happened meanwhile. */
async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (check()) return;
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  throw new Error(`never happened: ${what} (phase ${phase()})`);
}

describe("outside the desktop shell", () => {
  test("the page starts nothing, says so, and End fails at the control server, marking the meeting failed", async () => {
    newMeeting();
    open();
    await screen.findByText(/Audio capture only runs inside the desktop app\./);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(phase()).toBe("idle");
    expect(backend.requestsTo("/functions/v1/deepgram-token")).toHaveLength(0);
    // The documents panel stands where its stand-in was, inviting an attachment.
    expect(screen.getByText(/^Attach a form or contract — its fields show up here as one checklist\./)).toBeTruthy();
    click("End & summarize");
    await until(() => stored().status === "failed", "failed");
    expect(toasts()).toContainEqual(["error", "Couldn't stop recording", "The control server is only available in the desktop runtime."]);
  });
});

describe("in the shell", () => {
  test("a new meeting's page starts the capture with the key, the hints, the privacy mode and the echo-cancellation choice", async () => {
    localStorage.setItem("pendro.aec_enabled", "false");
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    expect(recorder.starts).toEqual([
      { meetingId, deepgramToken: "fake-deepgram-key", keywords: ["company name", "Acme", "Corp"], privacyMode: true, aecEnabled: false },
    ]);
    expect(screen.getByText("Mic + system")).toBeTruthy();
    expect(screen.getByText("Connected · waiting for speech")).toBeTruthy();
    expect(screen.queryByTestId("desktop-only")).toBeNull();
  });

  test("finals become rows and the footer counts them; the page writes none of its own", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    await act(async () => {
      await recorder.partial("hel");
      await recorder.final("Hello there", { channel: 0 });
      await recorder.final("Hi!", { channel: 1 });
    });
    await until(() => rows().length === 2, "two rows");
    expect(rows()).toEqual([
      [0, "Hello there", "mic", "You"],
      [1, "Hi!", "system", "Other"],
    ]);
    expect(screen.getByRole("button", { name: "View transcript (2)" })).toBeTruthy();
    expect(screen.getByText("Streaming live")).toBeTruthy();
    // A reader hears each line as it comes, in the page's main landmark, in a window titled by the meeting.
    const log = within(screen.getByRole("main")).getByRole("log", { name: "Live transcript" });
    expect([...log.children].map((p) => p.textContent)).toEqual(["You: Hello there", "Other: Hi!"]);
    // The title is set by an effect, which can run after the heading is drawn.
    await waitFor(() => expect(document.title).toBe("Weekly sync — Pendro"));
  });

  test("a long drop: the badge says it keeps retrying, the next line brings back Streaming live, and the lost audio is stored on the meeting", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    const badge = () => document.querySelector<HTMLElement>("[data-status]");
    // One polite status holds the badge through its changes, so each is heard.
    const status = badge()?.closest("[role=status]");
    expect(status).toBeTruthy();
    await act(async () => {
      await recorder.final("Before the drop", { channel: 0 });
      for (const attempt of [1, 2, 3]) await recorder.reconnecting(attempt);
    });
    expect(badge()?.textContent).toBe("Connecting…");
    await act(() => recorder.retrying("ws connect: Connection refused"));
    expect(badge()?.textContent).toBe("Disconnected · retrying…");
    expect(badge()?.closest("[role=status]")).toBe(status);
    expect(badge()?.title).toMatch(/keeps reconnecting/);
    await act(async () => {
      await recorder.gap(4_000, 25_000);
      shell!.emit("transcript_connected", { meeting_id: meetingId });
    });
    expect(badge()?.textContent).toBe("Connected · waiting for speech");
    await act(() => recorder.final("Said during the drop", { channel: 0 }));
    expect(badge()?.textContent).toBe("Streaming live");
    await until(() => rows().length === 2, "both lines");
    await until(() => Array.isArray((stored().metadata as Record<string, unknown> | null)?.transcript_gaps), "the gap's stamp");
    expect((stored().metadata as Record<string, unknown>).transcript_gaps).toEqual([{ start_ms: 4_000, duration_ms: 25_000 }]);
  });

  test("End while live transcription is away: the page says it is sending the last audio until the shell's transcript ends", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    await act(() => recorder.retrying("ws recv: no message from the service for 8s while audio went out"));
    recorder.holdEnd = true;
    click("End & summarize");
    await until(() => recorder.stops === 1, "the stop");
    const heading = () => screen.getByTestId("capture-heading").textContent;
    await until(() => heading() === "Sending the last audio…", "the sending notice");
    await act(async () => {
      await recorder.gap(0, 12_000);
      shell!.emit("transcript_error", { meeting_id: meetingId, message: "Gave up after 5 reconnect attempts: ws connect: timed out" });
      await recorder.end();
    });
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
  });

  test("the co-pilot mirrors a pop-out that owns it, and stops mirroring when the watch ends; the chat asks about the meeting", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    const card = () => screen.getByTestId("copilot-card").textContent ?? "";
    expect(card()).toContain("Pendro is following along — insights appear as you talk");
    await until(() => shell!.listeners("cohost_ownership") === 1, "the ownership watch");
    const lists = { suggestions: [], actionItems: ["Send the deck"], decisions: [], flags: [] };
    act(() => shell!.emit("copilot_state", { meetingId, copilot: lists }));
    expect(card()).not.toContain("Send the deck"); // not mirroring before an "owned"
    act(() => shell!.emit("cohost_ownership", { state: "owned", meetingId }));
    await until(() => shell!.listeners("copilot_state") === 1, "the mirror's listener");
    act(() => shell!.emit("copilot_state", { meetingId, copilot: lists }));
    expect(card()).toContain("Send the deck");
    click("Pause");
    await until(() => phase() === "paused", "paused");
    expect(shell!.listeners("cohost_ownership")).toBe(0);
    expect(shell!.listeners("copilot_state")).toBe(0);
    expect(card()).toContain("Send the deck"); // off mode keeps what it held

    fireEvent.change(screen.getByPlaceholderText("Ask about the conversation…"), { target: { value: "  " } });
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Ask about the conversation…"), { target: { value: "What did we decide?" } });
    click("Send");
    await until(() => screen.queryByText("Here is what this meeting covered so far.") !== null, "the streamed answer");
    expect(JSON.parse(backend.requestsTo("/functions/v1/meeting-assistant").at(-1)!.body ?? "{}")).toEqual({
      meeting_id: meetingId,
      messages: [{ role: "user", content: "What did we decide?" }],
    });
    expect(screen.getByText("Sees the full transcript of this meeting.")).toBeTruthy();

    // Resumed with no pop-out: a new watch starts not owned, so the page owns and mirrors nothing.
    click("Resume");
    await until(() => phase() === "recording", "recording again");
    await until(() => shell!.listeners("cohost_ownership") === 1, "the new ownership watch");
    act(() => shell!.emit("copilot_state", { meetingId, copilot: { ...lists, actionItems: ["Someone else's"] } }));
    expect(card()).not.toContain("Someone else's");
    expect(shell!.listeners("copilot_state")).toBe(0);
  });

  test("without system audio the page warns and badges the mic only", async () => {
    inShell().startAnswer = { sample_rate: 48_000, channels: 1, system_audio: false };
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    expect(toasts()).toContainEqual(["warning", "System audio unavailable", "Capturing your mic only. Other participants in calls won't be transcribed."]);
    expect(screen.getByText("Mic only")).toBeTruthy();
  });

  test.each([
    {
      name: "the key can't be had",
      arrange: () => backend.functions.set("deepgram-token", () => json(503, { error: { code: "x", message: "Deepgram is down" } })),
      toast: ["error", "Couldn't start recording", "Live transcription unavailable: Couldn't start transcription: Deepgram is down"],
      banner: "Couldn't start transcription: Deepgram is down",
    },
    {
      name: "another meeting records",
      arrange: async () => {
        await recorder.start({ meetingId: "another", deepgramToken: "k" });
      },
      toast: ["error", "Couldn't start recording", "recording is already in progress"],
      banner: "recording is already in progress",
    },
  ])("a start that fails because $name shows its toast and banner, and the status stays", async ({ arrange, toast, banner }) => {
    inShell();
    const original = backend.functions.get("deepgram-token")!;
    await arrange();
    newMeeting();
    open();
    await until(() => phase() === "error", "the error");
    backend.functions.set("deepgram-token", original);
    expect(toasts()).toContainEqual(toast);
    expect(screen.getByRole("alert").textContent).toContain(banner);
    expect(stored().status).toBe("recording");
    fireEvent.click(screen.getByText("Dismiss"));
    expect(phase()).toBe("idle");
  });

  test("a start with no sound server names it, and Try again starts the recording", async () => {
    const rec = inShell();
    const SOUND_SERVER = "Couldn't reach the sound server (PulseAudio or PipeWire)";
    let refusals = 1;
    const asked = shell!.argsOf("start_recording").length;
    shell!.answer("start_recording", (args: Record<string, unknown>) => {
      if (refusals-- > 0) throw SOUND_SERVER;
      return rec.start(args);
    });
    try {
      newMeeting();
      open();
      await until(() => phase() === "error", "the error");
      expect(toasts()).toContainEqual(["error", "Couldn't start recording", SOUND_SERVER]);
      expect(screen.getByRole("alert").textContent).toContain(SOUND_SERVER);
      expect(rec.starts).toHaveLength(0);

      click("Try again");
      await until(() => phase() === "recording", "recording after the retry");
      expect(
        shell!
          .argsOf("start_recording")
          .slice(asked)
          .map((a) => a.meetingId),
      ).toEqual([meetingId, meetingId]);
      expect(rec.starts.map((s) => s.meetingId)).toEqual([meetingId]);
      expect(screen.queryByRole("alert")).toBeNull();
      expect(stored().status).toBe("recording");
    } finally {
      shell!.answer("start_recording", (args: Record<string, unknown>) => rec.start(args));
    }
  });

  test("pause adds the stretch to the stored duration; a pause without a session keeps it", async () => {
    inShell();
    newMeeting({ duration_seconds: 100 });
    open();
    await until(() => phase() === "recording", "recording");
    recorder.nextStopSeconds = 12.5;
    click("Pause");
    await until(() => phase() === "paused", "paused");
    expect(stored()).toMatchObject({ status: "paused", duration_seconds: 113 });
    expect(toasts()).toContainEqual(["success", "Recording paused", "Resume anytime to pick up where you left off."]);
    expect(screen.getByTestId("clock").textContent).toBe("1:53");

    click("Resume");
    await until(() => phase() === "recording", "recording again");
    expect(stored().status).toBe("recording");
    expect(recorder.starts).toHaveLength(2);
    await recorder.stop();
    click("Pause");
    await until(() => phase() === "paused", "paused without a session");
    expect(stored()).toMatchObject({ status: "paused", duration_seconds: 113 });
  });

  test("Pause while another meeting holds the shell's session leaves that session alone and stores this one paused", async () => {
    inShell();
    newMeeting({ duration_seconds: 40 });
    open();
    await until(() => phase() === "recording", "recording");
    // Another window's recording took the shell's one session meanwhile.
    await recorder.stop();
    const other = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Other", status: "recording" }])[0]!.id as string;
    await recorder.start({ meetingId: other, deepgramToken: "k" });
    const stops = recorder.stops;
    click("Pause");
    await until(() => phase() === "paused", "paused");
    expect([recorder.meetingId(), recorder.stops]).toEqual([other, stops]);
    expect(backend.rows("meetings").find((m) => m.id === other)!.status).toBe("recording");
    expect(stored()).toMatchObject({ status: "paused", duration_seconds: 40 });
  });

  test("End stops, waits for the transcript's end, finalizes with the stored count and shows the finished meeting", async () => {
    inShell().holdEnd = true;
    newMeeting({ duration_seconds: 113 });
    backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 0, text: "before the pause", source: "mic", speaker_label: "You" }]);
    open();
    await until(() => phase() === "recording", "recording");
    await act(() => recorder.final("during", { channel: 0 }));
    recorder.nextStopSeconds = 20.4;
    const finalizes = backend.requestsTo("/functions/v1/meeting-finalize").length;
    click("End & summarize");
    await until(() => recorder.stops === 1, "the stop");
    // Still delivered after the stop answered, 2 s later: stored before "completed" and counted.
    await act(() => new Promise((r) => setTimeout(r, 2_000)));
    expect([stored().status, toasts().some((t) => t[1] === "Meeting saved")]).toEqual(["recording", false]);
    await act(() => recorder.final("after the stop", { channel: 1 }));
    await act(() => recorder.end());
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    expect(stored()).toMatchObject({ status: "completed", duration_seconds: 133 });
    expect(toasts()).toContainEqual(["success", "Meeting saved", "2:13 captured · 3 transcript chunks"]);
    expect(rows().map((r) => r[1])).toEqual(["before the pause", "during", "after the stop"]);
    await eventually(() => backend.requestsTo("/functions/v1/meeting-finalize").length === finalizes + 1, "meeting-finalize");
    expect((await screen.findByTestId("transcript-card")).textContent).toContain("3 chunks");
  });

  test('a lost source keeps its notice until the shell brings it back, and one still gone at End is named instead of "Meeting saved"', async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    const notices = () => screen.queryAllByTestId("capture-source-lost").map((n) => n.textContent);
    // The notices come into a polite region that was there before them, so a reader hears each.
    const devices = screen.getByRole("status", { name: "Recording devices" });
    act(() => shell!.emit("capture_device_lost", { meeting_id: meetingId, source: "microphone" }));
    act(() => shell!.emit("capture_device_lost", { meeting_id: "another meeting", source: "system" }));
    await until(() => notices().length === 1, "the microphone's notice");
    expect(notices()).toEqual(["Microphone lost — reconnecting…"]);
    act(() => shell!.emit("capture_device_lost", { meeting_id: meetingId, source: "system" }));
    await until(() => notices().length === 2, "both notices");
    expect(notices()).toEqual(["Microphone lost — reconnecting…", "System audio lost — reconnecting…"]);
    expect(screen.getAllByTestId("capture-source-lost").every((n) => devices.contains(n))).toBe(true);

    act(() => shell!.emit("capture_device_restored", { meeting_id: meetingId, source: "microphone" }));
    await until(() => notices().length === 1, "the microphone back");
    expect(notices()).toEqual(["System audio lost — reconnecting…"]);
    expect(toasts()).toContainEqual(["success", "Microphone reconnected", null]);
    // Moved to the new default output, or reopened on it: the page says where system audio comes from now.
    act(() => shell!.emit("capture_device_restored", { meeting_id: meetingId, source: "system", device: "USB Headset" }));
    await until(() => notices().length === 0, "system audio back");
    expect(toasts()).toContainEqual(["success", "System audio now from USB Headset", null]);
    act(() => shell!.emit("capture_device_lost", { meeting_id: meetingId, source: "system" }));
    await until(() => notices().length === 1, "system audio lost again");

    click("End & summarize");
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    const finish = toasts().filter((t) => String(t[1]).startsWith("Meeting saved"));
    expect(finish.map((t) => [t[0], t[1]])).toEqual([["warning", "Meeting saved, but system audio never came back"]]);
    expect(finish[0]![2]).toMatch(/^Nothing was captured from it after it was lost · \d+:\d\d captured · 0 transcript chunks$/);
  });

  test('a source lost and back before End leaves the plain "Meeting saved"; a new capture starts with none lost', async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    act(() => shell!.emit("capture_device_lost", { meeting_id: meetingId, source: "system" }));
    await until(() => screen.queryByText("System audio lost — reconnecting…") !== null, "the notice");
    click("Pause");
    await until(() => phase() === "paused", "paused");
    click("Resume");
    await until(() => phase() === "recording", "recording again");
    expect(screen.queryByTestId("capture-source-lost")).toBeNull();
    click("End & summarize");
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    expect(
      toasts()
        .filter((t) => String(t[1]).startsWith("Meeting saved"))
        .map((t) => [t[0], t[1]]),
    ).toEqual([["success", "Meeting saved"]]);
  });

  test("after the hand-over to the review, one step back leaves the meeting", async () => {
    inShell();
    newMeeting();
    const router = createMemoryRouter(
      [
        { path: "/meeting/:id", element: <MeetingRoute /> },
        { path: "*", element: <p>the page before</p> },
      ],
      { initialEntries: ["/tasks", `/meeting/${meetingId}`], initialIndex: 1 },
    );
    render(<RouterProvider router={router} />);
    await until(() => phase() === "recording", "recording");
    click("End & summarize");
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/tasks");
    expect(screen.getByText("the page before")).toBeTruthy();
  });

  test("End on a page whose start failed because another meeting records leaves that session running", async () => {
    inShell();
    const other = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Other", status: "recording" }])[0]!.id as string;
    await recorder.start({ meetingId: other, deepgramToken: "k" });
    newMeeting();
    const { at } = open();
    await until(() => phase() === "error", "the failed start");
    click("End & summarize");
    await until(() => at() === "/", "the dashboard");
    expect([recorder.meetingId(), recorder.stops, recorder.routeRequests.length]).toEqual([other, 0, 0]);
    expect(backend.rows("meetings").find((m) => m.id === other)!.status).toBe("recording");
    expect(stored().status).toBe("discarded");
  });

  test("End from paused makes no stop request and finalizes the stored duration", async () => {
    inShell();
    newMeeting({ status: "paused", duration_seconds: 61 });
    open();
    await until(() => phase() === "paused", "paused");
    expect(screen.getByTestId("clock").textContent).toBe("1:01");
    click("End & summarize");
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    expect(recorder.routeRequests).toEqual([]);
    expect(stored()).toMatchObject({ status: "completed", duration_seconds: 61 });
  });

  test("End with no session discards an empty meeting, with an audit record", async () => {
    inShell();
    newMeeting();
    const { at } = open();
    await until(() => phase() === "recording", "recording");
    await recorder.stop();
    click("End & summarize");
    await until(() => at() === "/", "the dashboard");
    await until(() => stored().status === "discarded", "discarded");
    expect(toasts()).toContainEqual(["info", "Nothing to finalize", "No active capture was running."]);
    await eventually(() => backend.rows("audit_events").some((e) => e.target_id === meetingId), "the audit record");
    expect(backend.rows("audit_events").find((e) => e.target_id === meetingId)).toMatchObject({
      actor_user_id: ada.id,
      action: "meeting.discard",
      target_type: "meeting",
      metadata: { reason: "no_active_capture" },
    });
  });

  test.each([
    { name: "stored rows", seed: true, fault: false },
    { name: "a count that can't be read", seed: false, fault: true },
  ])("End with no session finalizes a meeting with $name", async ({ seed, fault }) => {
    inShell();
    newMeeting();
    if (seed) backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 0, text: "kept" }]);
    open();
    await until(() => phase() === "recording", "recording");
    // The capture ended elsewhere (the tray's quit, another window's stop).
    await recorder.stop();
    if (fault) backend.injectFault({ method: "HEAD", path: "/rest/v1/transcripts", status: 500 });
    click("End & summarize");
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    expect(stored().status).toBe("completed");
    expect(backend.rows("audit_events").some((e) => e.target_id === meetingId)).toBe(false);
  });

  test("a stop that fails otherwise marks the meeting failed", async () => {
    inShell().routeFailure = "capture device vanished";
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    click("End & summarize");
    await until(() => stored().status === "failed", "failed");
    expect(toasts()).toContainEqual(["error", "Couldn't stop recording", "stop_recording http 500: capture device vanished"]);
  });

  test("End during the start waits for it, then stops what it started", async () => {
    const rec = inShell();
    let release!: () => void;
    rec.holdStart = new Promise<void>((r) => (release = r));
    newMeeting();
    open();
    await until(() => rec.starts.length === 1, "the start asked");
    click("End & summarize");
    await until(() => phase() === "stopping", "stopping");
    expect(recorder.routeRequests).toEqual([]);
    rec.holdStart = null;
    release();
    await screen.findByTestId("meeting-review", undefined, { timeout: 5000 });
    expect(recorder.stops).toBe(1);
    expect(recorder.meetingId()).toBeNull();
    expect(stored().status).toBe("completed");
  });

  test("a start answering after End stopped waiting for it is stopped at once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    const rec = inShell();
    let release!: () => void;
    rec.holdStart = new Promise<void>((r) => (release = r));
    newMeeting();
    const { at } = open();
    await until(() => rec.starts.length === 1, "the start asked");
    click("End & summarize");
    await until(() => phase() === "stopping", "stopping");
    await act(() => vi.advanceTimersByTimeAsync(START_WAIT_MS));
    // End went on without the start: no session, nothing stored, so the meeting is discarded.
    await until(() => at() === "/", "the dashboard");
    await until(() => stored().status === "discarded", "discarded");
    rec.holdStart = null;
    release();
    // End found no session of its meeting and asked no stop; the late start is stopped by itself.
    await until(() => rec.stops === 1 && rec.meetingId() === null, "the late start stopped");
    expect(rec.routeRequests.filter((r) => r.method === "POST")).toHaveLength(1);
  });

  test("Force end is offered after 30 s of a stuck save and leaves the meeting failed", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const rec = inShell();
    newMeeting();
    const { at } = open();
    await until(() => phase() === "recording", "recording");
    rec.holdRoute = new Promise<void>((r) => (releaseRoute = r));
    click("End & summarize");
    await until(() => phase() === "stopping", "stopping");
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(screen.queryByRole("button", { name: "Force end" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    click("Force end");
    await until(() => at() === "/", "the dashboard");
    await until(() => stored().status === "failed", "failed");
    expect(toasts()).toContainEqual([
      "warning",
      "Save force-ended",
      "We bailed out of a stuck save. Whatever transcripts already arrived are kept on the meeting.",
    ]);
  });

  test("Discard from paused marks the meeting discarded and leaves", async () => {
    inShell();
    newMeeting({ status: "paused" });
    const { at } = open();
    await until(() => phase() === "paused", "paused");
    click("Discard");
    await until(() => at() === "/", "the dashboard");
    expect(stored().status).toBe("discarded");
    expect(toasts()).toContainEqual(["info", "Recording discarded", "The paused meeting was removed."]);
  });

  test("a refused discard says so and stays", async () => {
    inShell();
    newMeeting({ status: "paused" });
    const { at } = open();
    await until(() => phase() === "paused", "paused");
    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", status: 500, body: { message: "locked" }, times: 1 });
    click("Discard");
    await until(() => toasts().some((t) => t[1] === "Couldn't discard recording"), "the failure");
    expect(toasts()).toContainEqual(["error", "Couldn't discard recording", "locked"]);
    expect(toasts().some((t) => t[1] === "Recording discarded")).toBe(false);
    expect([at(), stored().status]).toEqual([`/meeting/${meetingId}`, "paused"]);
  });

  test("notes typed and left are saved; leaving the page writes the latest at once", async () => {
    inShell();
    newMeeting({ notes: "agenda" });
    const view = open();
    await until(() => phase() === "recording", "recording");
    const area = screen.getByLabelText("Notes") as HTMLTextAreaElement;
    expect(area.value).toBe("agenda");
    fireEvent.change(area, { target: { value: "agenda, decisions" } });
    await until(() => stored().notes === "agenda, decisions", "the autosave");
    fireEvent.change(area, { target: { value: "agenda, decisions, owners" } });
    view.router.navigate("/");
    await until(() => stored().notes === "agenda, decisions, owners", "the flush");
  });

  test("notes survive leaving and returning, and a pause and resume between: one more character keeps both parts", async () => {
    inShell();
    newMeeting();
    const view = open();
    await until(() => phase() === "recording", "recording");
    await until(() => useMeetingsStore.getState().meetings.some((m) => m.id === meetingId), "the row in the store");
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "first part" } });
    await until(() => stored().notes === "first part", "the autosave");
    // The store takes the row when the write's answer is back, a moment after the backend has it.
    await until(() => useMeetingsStore.getState().meetings.find((m) => m.id === meetingId)!.notes === "first part", "the store's copy");
    view.router.navigate("/");
    cleanup();
    open();
    await until(() => (screen.queryByLabelText("Notes") as HTMLTextAreaElement | null)?.value === "first part", "the notes read again");
    await until(() => phase() === "recording", "recording after the return");
    click("Pause");
    await until(() => phase() === "paused", "paused");
    click("Resume");
    await until(() => phase() === "recording", "recording again");
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "first part!" } });
    await until(() => stored().notes === "first part!", "both parts stored");
  });

  test("a notes write that changes no row says so", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    await act(() => new Promise((r) => setTimeout(r, 50)));
    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", status: 200, body: [], times: 1 });
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "lost?" } });
    await until(() => toasts().some((t) => t[1] === "Couldn't save notes"), "the failure");
  });

  test("a meeting that the backend marks failed replaces the live page at once", async () => {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    const row = (await supabase.from("meetings").update({ status: "failed" }).eq("id", meetingId).select("*").single()).data;
    act(() => useMeetingsStore.getState().upsertMeeting(row));
    await waitFor(() => expect(screen.queryByTestId("live-recording")).toBeNull());
    expect((await screen.findByTestId("status-card")).textContent).toContain("This meeting didn't finish saving");
  });
});

describe("the account tag", () => {
  const picker = () => screen.getByTestId("account-tag-picker");
  const accountWrites = () => backend.requests.filter((r) => r.path === "/rest/v1/meetings" && r.method === "PATCH" && "account_id" in JSON.parse(r.body));
  const chips = () => screen.queryAllByTestId("account-chip").map((c) => c.textContent);
  const type = (text: string) => fireEvent.change(screen.getByPlaceholderText("Account or customer name…"), { target: { value: text } });
  const enter = () => fireEvent.keyDown(screen.getByPlaceholderText("Account or customer name…"), { key: "Enter" });
  const seedAccounts = (...names: string[]) =>
    backend.insertRows(
      "accounts",
      names.map((name, i) => ({ owner_id: ada.id, name, updated_at: `2026-01-01T00:00:${String(59 - i).padStart(2, "0")}Z` })),
    );

  beforeEach(() => {
    backend.tables.set("accounts", []);
    useAccountsStore.getState().clear();
    backend.requests.length = 0;
  });

  async function openTagging(): Promise<void> {
    inShell();
    newMeeting();
    open();
    await until(() => phase() === "recording", "recording");
    await until(() => !useAccountsStore.getState().isLoading, "the accounts loaded");
    click("Add account context");
  }

  test('"acme" and Enter tag the meeting with the existing "Acme": account_id written, nothing created', async () => {
    const [acme] = seedAccounts("Acme");
    await openTagging();
    type("acme");
    enter();
    await until(() => picker().dataset.state === "tagged", "tagged");
    expect(stored().account_id).toBe(acme!.id);
    expect(backend.rows("accounts")).toHaveLength(1);
    expect(backend.requests.filter((r) => r.path === "/rest/v1/accounts" && r.method === "POST")).toHaveLength(0);
    expect(within(picker()).getByTitle("Tagged: Acme")).toBeTruthy();
    expect(useMeetingsStore.getState().meetings.find((m) => m.id === meetingId)!.account_id).toBe(acme!.id);

    // Untagging writes null.
    fireEvent.click(within(picker()).getByRole("button", { name: "Remove account tag" }));
    await until(() => picker().dataset.state === "untagged", "untagged");
    expect(stored().account_id).toBeNull();
    expect(accountWrites().map((r) => JSON.parse(r.body).account_id)).toEqual([acme!.id, null]);
  });

  test("a new name creates the account and tags; blanks just leave editing", async () => {
    await openTagging();
    type("   ");
    enter();
    await until(() => picker().dataset.state === "untagged", "left editing");
    expect(accountWrites()).toHaveLength(0);
    click("Add account context");
    type("Initech");
    enter();
    await until(() => picker().dataset.state === "tagged", "tagged");
    const [made] = backend.rows("accounts");
    expect(made).toMatchObject({ name: "Initech", owner_id: ada.id });
    expect(stored().account_id).toBe(made!.id);
  });

  test("chips: the store's first five for a blank text, names containing the text in any case", async () => {
    seedAccounts("Acme", "Beta", "Gamma", "ACCENT", "Delta", "Epsilon", "Lac Co");
    await openTagging();
    expect(chips()).toEqual(["Acme", "Beta", "Gamma", "ACCENT", "Delta"]);
    type("ac");
    expect(chips()).toEqual(["Acme", "ACCENT", "Lac Co"]);
    fireEvent.click(screen.getByRole("button", { name: "Lac Co" }));
    await until(() => picker().dataset.state === "tagged", "tagged by a chip");
    expect(stored().account_id).toBe(backend.rows("accounts").find((a) => a.name === "Lac Co")!.id);
  });

  test('a failed upsert shows "Couldn\'t tag account" and stays in editing; a refused meeting write is toasted too', async () => {
    await openTagging();
    backend.injectFault({ method: "POST", path: "/rest/v1/accounts", status: 500, body: { code: "XX000", message: "accounts are down" }, times: 1 });
    type("Initech");
    enter();
    await until(() => toasts().some((t) => t[1] === "Couldn't tag account"), "the toast");
    expect(toasts()).toContainEqual(["error", "Couldn't tag account", "accounts are down"]);
    expect(picker().dataset.state).toBe("editing");
    expect(stored().account_id).toBeNull();

    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", status: 500, body: { code: "XX000", message: "meetings are down" }, times: 1 });
    enter();
    await until(() => toasts().some((t) => t[2] === "meetings are down"), "the meeting write's toast");
    expect(stored().account_id).toBeNull();
  });

  test("shown with an empty store, it loads the accounts once, not again and again", async () => {
    await openTagging();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(backend.requests.filter((r) => r.path === "/rest/v1/accounts" && r.method === "GET")).toHaveLength(1);
  });
});
