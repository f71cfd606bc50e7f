// Quitting while recording, against the fake backend and the fake shell's
// recorder: the main window finishes the meeting within the deadline and
// answers; the reaper completes a stale meeting whose session ended cleanly.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";
import type { FakeRecorder } from "../../e2e/support/recorder";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { listenForQuit } = await import("./quit");
const { openTranscriptWriter, closeWriter, transcriptWriter } = await import("./transcript-writer");
const { finishRecording } = await import("./finish");
const { holdFromReaping } = await import("../shared/meetings/meetings-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);

let shell: TestShell;
let recorder: FakeRecorder;
let stopListening: () => void;
beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  shell = enterFakeShell("main");
  recorder = shell.recorder();
  stopListening = listenForQuit();
  await eventually(() => shell.listeners("quitting_while_recording") === 1, "the quit listener");
});
afterAll(async () => {
  stopListening();
  shell.leave();
  await recorder.close();
});
afterEach(() => recorder.reset());

const meeting = (row: Record<string, unknown> = {}) =>
  backend.insertRows("meetings", [
    {
      owner_id: ada.id,
      title: "Standup",
      status: "recording",
      duration_seconds: 30,
      recording_started_at: new Date(Date.now() - 60_000).toISOString(),
      ...row,
    },
  ])[0]!.id as string;
const row = (id: string) => backend.rows("meetings").find((m) => m.id === id)!;
const lines = (id: string) =>
  backend
    .rows("transcripts")
    .filter((t) => t.meeting_id === id)
    .map((t) => t.text);

/** A meeting recording with its writer and one line stored, whose transcript stays open after a stop until `end()`. */
async function recordingWithALine() {
  const id = meeting();
  await openTranscriptWriter(id);
  await recorder.start({ meetingId: id, deepgramToken: "key" });
  await recorder.final("first");
  recorder.holdEnd = true;
  return { id, finalizes: backend.requestsTo("/functions/v1/meeting-finalize").length };
}

describe("a quit during a recording", () => {
  test("the page waits for the last lines, completes the meeting with its duration, sends meeting-finalize and answers", async () => {
    const { id, finalizes } = await recordingWithALine();
    const answered = recorder.quit();
    await recorder.final("said as the app quit");
    await recorder.end();
    expect(await answered).toBe(true);
    expect(recorder.quitFinished).toEqual([id]);
    expect(row(id)).toMatchObject({ status: "completed" });
    expect(row(id).duration_seconds as number).toBeGreaterThanOrEqual(90);
    expect(lines(id).sort()).toEqual(["first", "said as the app quit"]);
    expect(backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizes + 1);
    closeWriter(id);
  });

  test("a quit while an End drains waits for that End's finish, which stores the tail; no second finish", async () => {
    const { id, finalizes } = await recordingWithALine();
    // As End does it: held from the reaper from the stop to the finish's end.
    const release = holdFromReaping(id);
    await recorder.stop();
    const ended = finishRecording({ meetingId: id, durationSeconds: 40, stoppedAt: Date.now() }).finally(release);
    const answered = recorder.quit();
    await recorder.final("the End's last words");
    await new Promise((r) => setTimeout(r, 100));
    expect(recorder.quitFinished).toEqual([]);
    await recorder.end();
    await ended;
    expect(await answered).toBe(true);
    expect(recorder.quitFinished).toEqual([id]);
    expect(row(id)).toMatchObject({ status: "completed", duration_seconds: 40 });
    expect(lines(id).sort()).toEqual(["first", "the End's last words"]);
    // An End's finish sends meeting-finalize without waiting for it.
    await eventually(() => backend.requestsTo("/functions/v1/meeting-finalize").length === finalizes + 1, "the one finalize");
    await new Promise((r) => setTimeout(r, 100));
    expect(backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizes + 1);
    closeWriter(id);
  });

  test("a quit after the transcript ended, while the End is still completing, waits for that finish", async () => {
    const { id, finalizes } = await recordingWithALine();
    const release = holdFromReaping(id);
    await recorder.stop();
    let answerCount!: () => void;
    // The End's count of its lines is held: the meeting isn't "completed" yet when the quit comes.
    backend.injectFault({ path: "/rest/v1/transcripts", method: "HEAD", until: new Promise<void>((r) => (answerCount = r)), times: 1 });
    const ended = finishRecording({ meetingId: id, durationSeconds: 40, stoppedAt: Date.now() }).finally(release);
    await recorder.end();
    const answered = recorder.quit();
    await new Promise((r) => setTimeout(r, 100));
    expect(recorder.quitFinished).toEqual([]);
    answerCount();
    await ended;
    expect(await answered).toBe(true);
    expect(recorder.quitFinished).toEqual([id]);
    expect(row(id)).toMatchObject({ status: "completed", duration_seconds: 40 });
    await eventually(() => backend.requestsTo("/functions/v1/meeting-finalize").length === finalizes + 1, "the End's finalize");
    await new Promise((r) => setTimeout(r, 100));
    expect(backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizes + 1);
    closeWriter(id);
  });

  test.each(["completed", "paused"])("a quit soon after an End finds the meeting %s: answered at once, left as it is", async (status) => {
    const { id, finalizes } = await recordingWithALine();
    await recorder.stop();
    await recorder.end();
    await eventually(() => typeof (row(id).metadata as { transcript_ended_at?: unknown } | null)?.transcript_ended_at === "string", "the end's stamp");
    backend.updateRows("meetings", (m) => m.id === id, { status });
    const before = { ...row(id) };
    expect(await recorder.quit()).toBe(true);
    expect(recorder.quitFinished).toEqual([id]);
    await new Promise((r) => setTimeout(r, 100));
    expect(row(id)).toEqual(before);
    expect(backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizes);
    closeWriter(id);
  });

  test("a transcript that never ends still gets an answer within the deadline", async () => {
    const id = meeting();
    await openTranscriptWriter(id);
    await recorder.start({ meetingId: id, deepgramToken: "key" });
    recorder.holdEnd = true;
    expect(await recorder.quit(1_200)).toBe(true);
    expect(row(id).status).toBe("completed");
    closeWriter(id);
  });
});

describe("the reaper", () => {
  test.each([
    { name: "ended cleanly with stored lines: completed", ended: true, lines: 1, status: "completed" },
    { name: "ended cleanly without lines: failed", ended: true, lines: 0, status: "failed" },
    { name: "never ended (the app died) with stored lines: completed", ended: false, lines: 1, status: "completed" },
    { name: "never ended without lines: failed", ended: false, lines: 0, status: "failed" },
  ])("$name", async ({ ended, lines: count, status }) => {
    const id = meeting();
    if (count) backend.insertRows("transcripts", [{ meeting_id: id, chunk_index: 0, text: "stored" }]);
    if (ended) {
      await openTranscriptWriter(id);
      shell.emit("transcript_ended", { meeting_id: id });
      await transcriptWriter(id)!.stamped();
      closeWriter(id);
    }
    expect((await supabase.rpc("reap_stale_recordings", {})).error).toBeNull();
    expect(row(id).status).toBe(status);
  });
});
