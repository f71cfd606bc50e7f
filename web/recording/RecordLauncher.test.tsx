// The record launcher and the return-to-recording button against the fake
// backend and the fake shell's recorder.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useRecordLauncherStore } = await import("../shared/meetings/launcher-store");
const { useToastStore } = await import("../core/toast/store");
const { RecordLauncher, ReturnToRecordingButton, miniMeterBars } = await import("./RecordLauncher");
const { enterFakeShell } = await import("../testing/fake-shell");
type TestShell = import("../testing/fake-shell").TestShell;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

let shell: TestShell | null = null;
beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
beforeEach(() => {
  useMeetingsStore.getState().clear();
  useRecordLauncherStore.setState({ isOpen: false, defaultTitle: null, quickStartNonce: 0, quickStartHandled: 0, launchers: 0 });
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  shell?.leave();
  shell = null;
});

function Where() {
  const { pathname } = useLocation();
  return <div data-testid="at">{pathname}</div>;
}

function mount(at = "/") {
  const page = (
    <>
      <Where />
      <RecordLauncher />
      <ReturnToRecordingButton />
    </>
  );
  const router = createMemoryRouter(
    [
      { path: "/meeting/*", element: <Where /> },
      { path: "*", element: page },
    ],
    { initialEntries: [at] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const meetingsTitled = (title: string) => backend.rows("meetings").filter((m) => m.owner_id === ada.id && m.title === title && !before.has(m.id as string));
let before = new Set<string>();
beforeEach(() => {
  before = new Set(backend.rows("meetings").map((m) => m.id as string));
});
const meeting = (row: Record<string, unknown>) => backend.insertRows("meetings", [{ owner_id: ada.id, status: "completed", ...row }])[0]!.id as string;

describe("the mini level meter", () => {
  test.each([
    { level: 0, lit: [false, false, false, false, false], heights: [20, 20, 20, 20, 20] },
    { level: 0.5, lit: [true, true, false, false, false], heights: [100, 100, 79.17, 59.38, 47.5] },
    { level: 0.15, lit: [true, false, false, false, false], heights: [100, 35.63, 23.75, 20, 20] },
    { level: 0.95, lit: [true, true, true, true, true], heights: [100, 100, 100, 100, 100] },
    { level: 0.94, lit: [true, true, true, true, false], heights: [100, 100, 100, 100, 89.3] },
  ])("level $level", ({ level, lit, heights }) => {
    const bars = miniMeterBars(level);
    expect(bars.map((b) => b.lit)).toEqual(lit);
    bars.forEach((b, i) => expect(b.height).toBeCloseTo(heights[i]!, 1));
  });
});

describe("the record launcher", () => {
  test("Skip creates a meeting titled “New recording” and opens its page; the store is closed and its title cleared", async () => {
    mount();
    act(() => useRecordLauncherStore.getState().open());
    fireEvent.click(await screen.findByRole("button", { name: "Skip — start without documents" }));
    await waitFor(() => expect(screen.getByTestId("at").textContent).toMatch(/^\/meeting\//));
    const [row] = meetingsTitled("New recording");
    expect(screen.getByTestId("at").textContent).toBe(`/meeting/${row!.id}`);
    expect(row!.status).toBe("recording");
    expect(useRecordLauncherStore.getState()).toMatchObject({ isOpen: false, defaultTitle: null });
  });

  test("opened with an event's title, the new meeting takes it", async () => {
    mount();
    act(() => useRecordLauncherStore.getState().open("Design crit"));
    fireEvent.click(await screen.findByRole("button", { name: "Start recording" }));
    await waitFor(() => expect(meetingsTitled("Design crit")).toHaveLength(1));
  });

  test("a failed create shows the error toast and keeps the dialog open", async () => {
    backend.injectFault({ method: "POST", path: "/rest/v1/meetings", status: 500, times: 1 });
    mount();
    act(() => useRecordLauncherStore.getState().open());
    fireEvent.click(await screen.findByRole("button", { name: "Start recording" }));
    await waitFor(() => expect(useToastStore.getState().toasts.map((t) => t.title)).toContain("Couldn't start recording"));
    expect(useRecordLauncherStore.getState().isOpen).toBe(true);
    expect(screen.getByTestId("at").textContent).toBe("/");
  });

  test("a quick start with a launcher mounted starts at once, once", async () => {
    mount();
    act(() => void useRecordLauncherStore.getState().quickStart("Weekly sync"));
    await waitFor(() => expect(meetingsTitled("Weekly sync")).toHaveLength(1));
    cleanup();
    mount();
    await new Promise((r) => setTimeout(r, 50));
    expect(meetingsTitled("Weekly sync")).toHaveLength(1);
  });

  test("a quick start with no launcher mounted is dropped with a toast, and a launcher mounted later starts nothing", async () => {
    expect(useRecordLauncherStore.getState().quickStart("Weekly sync")).toBe(false);
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["Couldn't start recording"]);
    mount();
    await new Promise((r) => setTimeout(r, 50));
    expect(meetingsTitled("Weekly sync")).toHaveLength(0);
    expect(useRecordLauncherStore.getState().isOpen).toBe(false);
  });

  describe("with a session running for “Standup”", () => {
    let standup = "";
    let recorder: import("../../e2e/support/recorder").FakeRecorder;
    beforeEach(async () => {
      shell = enterFakeShell("main");
      recorder = shell.recorder();
      standup = meeting({ title: "  Standup ", status: "recording", duration_seconds: 40 });
      await recorder.start({ meetingId: standup, deepgramToken: "key" });
      recorder.nextStopSeconds = 20;
    });

    test("a quick start offers the choice naming it; Go opens it, Cancel closes", async () => {
      mount();
      act(() => useRecordLauncherStore.getState().quickStart());
      await screen.findByText("Pendro records one meeting at a time. “Standup” is still in progress — what would you like to do?");
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      await waitFor(() => expect(screen.queryByText("You're already recording")).toBeNull());
      act(() => useRecordLauncherStore.getState().quickStart());
      fireEvent.click(await screen.findByRole("button", { name: "Go to the recording in progress" }));
      await waitFor(() => expect(screen.getByTestId("at").textContent).toBe(`/meeting/${standup}`));
      expect(meetingsTitled("New recording")).toHaveLength(0);
    });

    test("Stop it and start a new recording completes it with its whole duration and starts “New recording”", async () => {
      mount();
      act(() => useRecordLauncherStore.getState().quickStart("Ignored title"));
      fireEvent.click(await screen.findByRole("button", { name: "Stop it and start a new recording" }));
      await waitFor(() => expect(meetingsTitled("New recording")).toHaveLength(1), { timeout: 8000 });
      const old = backend.rows("meetings").find((m) => m.id === standup)!;
      expect(old).toMatchObject({ status: "completed", duration_seconds: 60 });
      expect(shell!.argsOf("stop_recording")).toHaveLength(1);
      expect(meetingsTitled("Ignored title")).toHaveLength(0);
    }, 10_000);

    test("Stop it and start a new recording waits for the transcript's end: a line 2 s after the stop is stored before completed", async () => {
      const { openTranscriptWriter, closeWriter } = await import("./transcript-writer");
      await openTranscriptWriter(standup);
      recorder.holdEnd = true;
      mount();
      act(() => useRecordLauncherStore.getState().quickStart());
      fireEvent.click(await screen.findByRole("button", { name: "Stop it and start a new recording" }));
      await eventually(() => recorder.stops === 1, "the stop");
      await new Promise((r) => setTimeout(r, 2_000));
      const status = () => backend.rows("meetings").find((m) => m.id === standup)!.status;
      expect([status(), meetingsTitled("New recording").length]).toEqual(["recording", 0]);
      await recorder.final("the last words");
      const storedAtCompletion = new Promise<number>((resolve) => {
        const poll = setInterval(() => {
          if (status() !== "completed") return;
          clearInterval(poll);
          resolve(backend.rows("transcripts").filter((r) => r.meeting_id === standup).length);
        }, 5);
      });
      await recorder.end();
      expect(await storedAtCompletion).toBe(1);
      await waitFor(() => expect(meetingsTitled("New recording")).toHaveLength(1), { timeout: 8000 });
      closeWriter(standup);
    }, 15_000);
  });
});

describe("the return button", () => {
  test.each([
    { name: "the recording variant on a page of the frame", running: true, status: "recording", at: "/", label: "Return to recording: Standup" },
    { name: "nothing on the meeting's page", running: true, status: "recording", at: "/meeting/ID", label: null },
    { name: "nothing on its transcript page", running: true, status: "paused", at: "/meeting/ID/transcript", label: null },
    { name: "the paused variant outside the shell", running: false, status: "paused", at: "/meetings", label: "Resume paused recording: Standup" },
    { name: "nothing for a completed meeting", running: false, status: "completed", at: "/", label: null },
  ])("$name", async ({ running, status, at, label }) => {
    const id = meeting({ title: "Standup", status });
    if (running) {
      shell = enterFakeShell("main");
      await shell.recorder().start({ meetingId: id, deepgramToken: "key" });
    }
    act(() => useMeetingsStore.getState().upsertMeeting(backend.rows("meetings").find((m) => m.id === id) as never));
    const router = mount(at.replace("ID", id));
    if (label) {
      fireEvent.click(await screen.findByRole("button", { name: label }));
      await eventually(() => router.state.location.pathname === `/meeting/${id}`, "the meeting page");
    } else {
      await new Promise((r) => setTimeout(r, 50));
      expect(screen.queryByRole("button", { name: /recording/ })).toBeNull();
    }
  });

  test("a running meeting not in the loaded list shows no recording variant", async () => {
    shell = enterFakeShell("main");
    await shell.recorder().start({ meetingId: "not-listed", deepgramToken: "key" });
    mount();
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole("button", { name: /Return to recording/ })).toBeNull();
  });
});
