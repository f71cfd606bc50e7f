// The transcript writer against the fake backend and a scripted shell: every
// final becomes one row with an index that never collides, failed inserts are
// tried again, and the metadata stamps keep each other's keys.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";
import { quietConsole } from "../testing/console";

const { backend } = await installFakeBackend();
const warnings = quietConsole("warn", /^(transcript insert failed|deepgram metadata stamp failed|meeting-finalize failed)/);
const { supabase } = await import("../core/backend/client");
const writerModule = await import("./transcript-writer");
const { openTranscriptWriter, closeWriter, attachRunningRecording, captureOf, captureStarted, transcriptWriter, useTranscriptWriterStore } = writerModule;
const { finishRecording } = await import("./finish");
const { useToastStore } = await import("../core/toast/store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

let shell: TestShell;
let meetingId: string;
beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
beforeEach(() => {
  shell = enterFakeShell("main");
  meetingId = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Standup", status: "recording" }])[0]!.id as string;
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  closeWriter(meetingId);
  shell.leave();
  backend.clearFaults();
});

const final = (transcript: string, channel?: number, start = 0) =>
  shell.emit("transcript_final", {
    meeting_id: meetingId,
    is_final: true,
    transcript,
    start_ms: start,
    end_ms: start + 900,
    ...(channel === undefined ? {} : { channel }),
  });
const rows = () =>
  backend
    .rows("transcripts")
    .filter((r) => r.meeting_id === meetingId)
    .sort((a, b) => (a.chunk_index as number) - (b.chunk_index as number))
    .map((r) => [r.chunk_index, r.text, r.source, r.speaker_label]);
const lines = () => captureOf(useTranscriptWriterStore.getState(), meetingId).lines;
const settled = () => lines().every((l) => l.state === "stored" || l.state === "failed");

describe("the transcript writer", () => {
  test("each final is one row with its source and speaker, continuing after the stored rows", async () => {
    backend.insertRows(
      "transcripts",
      [0, 1, 2].map((i) => ({ meeting_id: meetingId, chunk_index: i, text: `earlier ${i}` })),
    );
    await openTranscriptWriter(meetingId);
    final("from me", 0);
    final("from them", 1, 1000);
    final("from the room", undefined, 2000);
    shell.emit("transcript_partial", { meeting_id: meetingId, is_final: false, transcript: "not stored", start_ms: 0, end_ms: 1 });
    shell.emit("transcript_final", { meeting_id: "another", is_final: true, transcript: "not ours", start_ms: 0, end_ms: 1 });
    await eventually(() => rows().length === 6 && settled(), "the rows");
    expect(rows().slice(3)).toEqual([
      [3, "from me", "mic", "You"],
      [4, "from them", "system", "Other"],
      [5, "from the room", "mixed", null],
    ]);
  });

  test("finals wait while the index is unknown, and a failed read is tried again rather than taken for 0", async () => {
    backend.insertRows(
      "transcripts",
      [0, 1].map((i) => ({ meeting_id: meetingId, chunk_index: i, text: `earlier ${i}` })),
    );
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/transcripts", status: 500, until: new Promise<void>((r) => (release = r)), times: 1 });
    await openTranscriptWriter(meetingId);
    final("first");
    final("second");
    await new Promise((r) => setTimeout(r, 50));
    expect(lines().map((l) => l.state)).toEqual(["waiting", "waiting"]);
    release();
    await eventually(() => rows().length === 4 && settled(), "the rows");
    expect(rows().map((r) => r.slice(0, 2))).toEqual([
      [0, "earlier 0"],
      [1, "earlier 1"],
      [2, "first"],
      [3, "second"],
    ]);
  });

  test("a failed insert is tried again; a retry meeting its own landed row counts as stored", async () => {
    await openTranscriptWriter(meetingId);
    backend.injectFault({ method: "POST", path: "/rest/v1/transcripts", status: 503, body: { message: "busy" }, times: 1 });
    final("retried");
    await eventually(() => rows().length === 1 && settled(), "the retried row");
    // An insert that landed but whose answer was lost: the retry meets the unique key.
    backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 1, text: "landed", start_ms: 5000 }]);
    backend.injectFault({ method: "POST", path: "/rest/v1/transcripts", status: 502, times: 1 });
    final("landed", undefined, 5000);
    await eventually(() => lines().length === 2 && settled(), "the second line");
    expect(lines().map((l) => [l.chunkIndex, l.state])).toEqual([
      [0, "stored"],
      [1, "stored"],
    ]);
    expect(rows().map((r) => r.slice(0, 2))).toEqual([
      [0, "retried"],
      [1, "landed"],
    ]);
  });

  test("an index taken by another row is given up for the next free one", async () => {
    await openTranscriptWriter(meetingId);
    final("zero");
    await eventually(() => rows().length === 1 && settled(), "the first row");
    // Another writer (a window that reloaded) stored index 1 meanwhile.
    backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 1, text: "from before the reload" }]);
    final("one?");
    final("two?");
    await eventually(() => rows().length === 4 && settled(), "the rows");
    expect(rows().map((r) => r.slice(0, 2))).toEqual([
      [0, "zero"],
      [1, "from before the reload"],
      [2, "two?"],
      [3, "one?"],
    ]);
  });

  test("a line's changes reach a watcher one by one, and the list is changed in place, not copied; a later writer keeps the lines", async () => {
    await openTranscriptWriter(meetingId);
    const seen: [string, number | null, string][] = [];
    const stop = writerModule.watchLiveLines(meetingId, (l) => seen.push([l.segment.transcript, l.chunkIndex, l.state]));
    final("one");
    await eventually(() => lines().length === 1 && settled(), "the first line");
    const list = lines();
    final("two");
    await eventually(() => lines().length === 2 && settled(), "the second line");
    stop();
    final("three");
    await eventually(() => lines().length === 3 && settled(), "the third line");
    expect(lines()).toBe(list);
    expect(seen).toEqual([
      ["one", null, "waiting"],
      ["one", 0, "storing"],
      ["one", 0, "stored"],
      ["two", null, "waiting"],
      ["two", 1, "storing"],
      ["two", 1, "stored"],
    ]);
    closeWriter(meetingId);
    await openTranscriptWriter(meetingId);
    expect(lines().map((l) => l.segment.transcript)).toEqual(["one", "two", "three"]);
  });

  test("a new capture goes on from the larger of its own counter and the backend's", async () => {
    const writer = await openTranscriptWriter(meetingId);
    final("a");
    await eventually(() => rows().length === 1 && settled(), "a");
    backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 7, text: "elsewhere" }]);
    writer!.restart();
    final("b");
    await eventually(() => rows().length === 3 && settled(), "b");
    expect(rows().at(-1)?.slice(0, 2)).toEqual([8, "b"]);
  });

  test("lines that never store are reported by the drain, which tries them once more", async () => {
    const writer = await openTranscriptWriter(meetingId);
    backend.injectFault({ method: "POST", path: "/rest/v1/transcripts", status: 500, times: writerModule.INSERT_ATTEMPTS });
    final("lost at first");
    await eventually(() => lines()[0]?.state === "failed", "the failure");
    expect(await writer!.drain()).toEqual({ stored: 1, unsaved: 0, before: 0 });
    backend.injectFault({ method: "POST", path: "/rest/v1/transcripts", status: 500 });
    final("lost");
    expect(await writer!.drain(5_000)).toEqual({ stored: 1, unsaved: 1, before: 0 });
  });

  test("metadata stamps run one after another and keep each other's keys", async () => {
    backend.rows("meetings").find((m) => m.id === meetingId)!.metadata = { keep: "me" };
    const writer = await openTranscriptWriter(meetingId);
    captureStarted(meetingId);
    const metadata = (request_id: string, duration_seconds: number, channels: number) =>
      shell.emit("transcript_metadata", { meeting_id: meetingId, request_id, duration_seconds, channels });
    metadata("r1", 10.5, 2);
    shell.emit("system_audio_silent");
    metadata("r1", 10.5, 2);
    metadata("r2", 4, 1);
    await eventually(() => backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length >= 4, "four stamps");
    await writer!.stamped();
    expect(backend.rows("meetings").find((m) => m.id === meetingId)!.metadata).toEqual({
      keep: "me",
      system_audio_silent: true,
      deepgram_segments: [
        { request_id: "r1", duration_seconds: 10.5, channels: 2 },
        { request_id: "r2", duration_seconds: 4, channels: 1 },
      ],
      deepgram_request_id: "r2",
      deepgram_duration_seconds: 14.5,
      deepgram_channels: 2,
    });
    expect(captureOf(useTranscriptWriterStore.getState(), meetingId).systemAudioSilent).toBe(true);
  });

  test("each stretch the shell could not transcribe is listed in the meeting's transcript_gaps, after the ones already there", async () => {
    backend.rows("meetings").find((m) => m.id === meetingId)!.metadata = { keep: "me", transcript_gaps: [{ start_ms: 0, duration_ms: 500 }] };
    const writer = await openTranscriptWriter(meetingId);
    shell.emit("transcript_gap", { meeting_id: meetingId, start_ms: 1000, duration_ms: 25_000 });
    shell.emit("transcript_gap", { meeting_id: "another", start_ms: 1, duration_ms: 1 });
    shell.emit("transcript_metadata", { meeting_id: meetingId, request_id: "r1", duration_seconds: 6, channels: 1 });
    shell.emit("transcript_gap", { meeting_id: meetingId, start_ms: 40_000, duration_ms: 3_000 });
    await eventually(() => backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length >= 3, "three stamps");
    await writer!.stamped();
    const metadata = backend.rows("meetings").find((m) => m.id === meetingId)!.metadata as Record<string, unknown>;
    expect(metadata).toMatchObject({ keep: "me", deepgram_request_id: "r1" });
    expect(metadata.transcript_gaps).toEqual([
      { start_ms: 0, duration_ms: 500 },
      { start_ms: 1000, duration_ms: 25_000 },
      { start_ms: 40_000, duration_ms: 3_000 },
    ]);
  });

  test("the one-sided-audio event belongs to the capture started last", async () => {
    const paused = meetingId;
    await openTranscriptWriter(paused);
    captureStarted(paused);
    const running = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Now", status: "recording" }])[0]!.id as string;
    const writer = await openTranscriptWriter(running);
    captureStarted(running);
    shell.emit("system_audio_silent");
    await writer!.stamped();
    await transcriptWriter(paused)!.stamped();
    expect(backend.rows("meetings").find((m) => m.id === running)!.metadata).toEqual({ system_audio_silent: true });
    expect(backend.rows("meetings").find((m) => m.id === paused)!.metadata).toBeNull();
    expect(captureOf(useTranscriptWriterStore.getState(), paused).systemAudioSilent).toBe(false);
    closeWriter(running);
  });

  test("a failed metadata read writes nothing", async () => {
    const writer = await openTranscriptWriter(meetingId);
    const patches = () => backend.requestsTo("/rest/v1/meetings").filter((r) => r.method === "PATCH").length;
    const before = patches();
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", status: 500, times: 1 });
    shell.emit("transcript_metadata", { meeting_id: meetingId, request_id: "r1", duration_seconds: 1, channels: 1 });
    await eventually(() => backend.requestsTo("/rest/v1/meetings").some((r) => r.method === "GET" && r.query.get("select") === "metadata"), "the read");
    await writer!.stamped();
    expect(patches()).toBe(before);
    expect(warnings.lines().at(-1)).toMatch(/^deepgram metadata stamp failed/);
  });

  test("only the main window writes", async () => {
    shell.leave();
    shell = enterFakeShell("pill");
    expect(await openTranscriptWriter(meetingId)).toBeNull();
    final("seen by the pill");
    await new Promise((r) => setTimeout(r, 50));
    expect(rows()).toEqual([]);
  });

  test("at start-up it attaches to the session already running", async () => {
    await attachRunningRecording(async () => meetingId);
    final("after a reload");
    await eventually(() => rows().length === 1, "the row");
  });

  test("after the finish it keeps storing the stopped session's late lines until the transcript ends, then stops", async () => {
    const writer = await openTranscriptWriter(meetingId);
    writer!.closeAfterEnd(Date.now());
    final("late but in time");
    await eventually(() => rows().length === 1 && settled(), "the late line");
    shell.emit("transcript_ended", { meeting_id: "another" });
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.listeners("transcript_final")).toBe(1);
    shell.emit("transcript_ended", { meeting_id: meetingId });
    await eventually(() => shell.listeners("transcript_final") === 0, "the end of listening");
    final("too late");
    await new Promise((r) => setTimeout(r, 50));
    expect(rows().map((r) => r[1])).toEqual(["late but in time"]);
  });

  test("another user's meeting gets no rows", async () => {
    closeWriter(meetingId);
    meetingId = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }])[0]!.id as string;
    await openTranscriptWriter(meetingId);
    final("not for Ada to write");
    await eventually(() => lines()[0]?.state === "failed" || (lines()[0]?.chunkIndex === null && lines()[0]?.state === "waiting"), "the refusal", 400);
    expect(backend.rows("transcripts").filter((r) => r.meeting_id === meetingId)).toEqual([]);
  });
});

describe("finishRecording", () => {
  test("drains the writer, counts the stored rows, marks the meeting completed and starts meeting-finalize", async () => {
    backend.insertRows("transcripts", [{ meeting_id: meetingId, chunk_index: 0, text: "earlier" }]);
    await openTranscriptWriter(meetingId);
    final("one");
    final("two");
    const before = backend.requestsTo("/functions/v1/meeting-finalize").length;
    const result = await finishRecording({ meetingId, durationSeconds: 133.4, stoppedAt: null });
    expect(result).toMatchObject({ stored: 3, unsaved: 0, durationSeconds: 133.4, meeting: { status: "completed", duration_seconds: 133 } });
    await eventually(() => backend.requestsTo("/functions/v1/meeting-finalize").length === before + 1, "meeting-finalize");
  });

  test("waits for the stopped session's transcript to end: a line 2 s after the stop is stored before completed and counted", async () => {
    await openTranscriptWriter(meetingId);
    final("before the stop");
    const stoppedAt = Date.now();
    let completedWith: number | null = null;
    const finishing = finishRecording({ meetingId, durationSeconds: 9, stoppedAt }).then((r) => {
      completedWith = backend.rows("transcripts").filter((t) => t.meeting_id === meetingId).length;
      return r;
    });
    await new Promise((r) => setTimeout(r, 2_000));
    expect(backend.rows("meetings").find((m) => m.id === meetingId)!.status).toBe("recording");
    final("two seconds after the stop", undefined, 1000);
    shell.emit("transcript_ended", { meeting_id: meetingId });
    const result = await finishing;
    expect([result.stored, completedWith, result.meeting.status]).toEqual([2, 2, "completed"]);
  });

  test("gives up on the transcript's end at its limit and still stores a line that comes later", async () => {
    await openTranscriptWriter(meetingId);
    const result = await finishRecording({ meetingId, durationSeconds: 3, stoppedAt: Date.now(), endLimitMs: 50 });
    expect([result.stored, result.meeting.status]).toEqual([0, "completed"]);
    final("after the finish");
    await eventually(() => rows().length === 1 && settled(), "the late line");
  });

  test("lines that couldn't be stored are counted out and reported", async () => {
    await openTranscriptWriter(meetingId);
    final("kept");
    await eventually(() => settled() && lines().length === 1, "the first line");
    backend.injectFault({ method: "POST", path: "/rest/v1/transcripts", status: 500 });
    final("lost");
    const result = await finishRecording({ meetingId, durationSeconds: 5, stoppedAt: null });
    expect([result.stored, result.unsaved]).toEqual([1, 1]);
    expect(useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description])).toContainEqual([
      "warning",
      "Some transcript lines weren't saved",
      "1 line couldn't be stored.",
    ]);
  });
});
