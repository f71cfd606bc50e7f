// The transcript line's one home: its table against the fake backend, and who
// spoke as each viewer reads it on the live sheet, the transcript page and the
// shared page.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";
import type { LineSide, TranscriptChunk, TranscriptViewer } from "./transcript-lines";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const lines = await import("./transcript-lines");
const { toTranscriptLine } = await import("../../meetings/transcript");
const { sharedTranscriptText } = await import("../../meetings/SharedPages");
const { liveSpeakerOf } = await import("../../recording/live/Parts");
const { TranscriptMerge } = await import("../../recording/live/transcript");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const [meeting] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Ada's", status: "recording" }]);
const meetingId = meeting!.id as string;
const [bobsMeeting] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }]);

beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
afterEach(() => backend.clearFaults());

test("no other product file reads or writes the transcripts table", () => {
  const web = join(import.meta.dirname, "../..");
  const sources = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) return entry.name === "node_modules" || entry.name === "dist" ? [] : sources(path);
      return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
    });
  const touching = sources(web).filter((file) => /\.from\(\s*["'`]transcripts["'`]\s*\)/.test(readFileSync(file, "utf8")));
  expect(touching.map((file) => relative(web, file))).toEqual(["shared/meetings/transcript-lines.ts"]);
});

describe("transcript rows", () => {
  beforeEach(() => backend.tables.set("transcripts", []));
  const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ meeting_id: meetingId, chunk_index: i, text: `line ${i}` }));

  test.each([
    { name: "chunks 0 to 7", seeded: rows(8), next: 8 },
    { name: "no chunks", seeded: [], next: 0 },
    { name: "a row without an index beside indexed ones", seeded: [...rows(3), { meeting_id: meetingId, chunk_index: null, text: "?" }], next: 3 },
  ])("nextChunkIndex with $name", async ({ seeded, next }) => {
    backend.insertRows("transcripts", seeded);
    expect(await lines.nextChunkIndex(meetingId)).toBe(next);
  });

  test("a failed read is tried again, and never answers 0 for a meeting with rows", async () => {
    backend.insertRows("transcripts", rows(5));
    backend.injectFault({ path: "/rest/v1/transcripts", status: 500, times: 1 });
    expect(await lines.nextChunkIndex(meetingId)).toBe(5);
    backend.injectFault({ path: "/rest/v1/transcripts", status: 500, times: 2 });
    await expect(lines.nextChunkIndex(meetingId, 2)).rejects.toThrow();
  });

  test("loadTranscripts gives the rows in order and throws the backend's message", async () => {
    backend.insertRows("transcripts", [...rows(3)].reverse());
    backend.insertRows("transcripts", [{ meeting_id: bobsMeeting!.id, chunk_index: 0, text: "Bob's line" }]);
    expect((await lines.loadTranscripts(meetingId)).map((r) => r.text)).toEqual(["line 0", "line 1", "line 2"]);
    expect(await lines.loadTranscripts(bobsMeeting!.id as string)).toEqual([]);
    backend.injectFault({ path: "/rest/v1/transcripts", status: 500, body: { message: "read refused" }, times: 1 });
    await expect(lines.loadTranscripts(meetingId)).rejects.toThrow("read refused");
  });

  test("readShownTranscripts gives the rows in order with only the shown columns, null when unreadable", async () => {
    backend.insertRows("transcripts", [...rows(2)].reverse());
    const read = await lines.readShownTranscripts(meetingId);
    expect(read?.map((r) => r.text)).toEqual(["line 0", "line 1"]);
    expect(Object.keys(read![0]!).sort()).toEqual(["id", "source", "speaker_label", "start_ms", "text"]);
    backend.injectFault({ path: "/rest/v1/transcripts", status: 500, times: 1 });
    expect(await lines.readShownTranscripts(meetingId)).toBeNull();
  });

  // The backend answers at most 1,000 rows a read: the live sheet's reload, the review (its counts and summary ask), the shared page and the transcript page read through these.
  test.each([
    { reader: "loadTranscripts", read: (id: string) => lines.loadTranscripts(id) },
    { reader: "readTranscripts", read: (id: string) => lines.readTranscripts(id) },
    { reader: "readShownTranscripts", read: (id: string) => lines.readShownTranscripts(id) },
  ])("$reader reads every line of a 3,000-line meeting, in order", async ({ read }) => {
    backend.insertRows("transcripts", [...rows(3000)].reverse());
    const texts = (await read(meetingId))?.map((r) => r.text);
    expect(texts).toHaveLength(3000);
    expect(texts).toEqual(rows(3000).map((r) => r.text));
  });

  test("countTranscripts counts the meeting's rows, null when unreadable", async () => {
    backend.insertRows("transcripts", rows(4));
    expect(await lines.countTranscripts(meetingId)).toBe(4);
    backend.injectFault({ path: "/rest/v1/transcripts", status: 500, times: 1 });
    expect(await lines.countTranscripts(meetingId)).toBeNull();
  });
});

describe("who spoke", () => {
  test.each([
    ["Ada Lovelace", "Ada"],
    ["  Ada  Byron ", "Ada"],
    ["", "You"],
    [null, "You"],
    [undefined, "You"],
  ])("the owner name of %j is %j", (full, name) => expect(lines.ownerNameOf(full)).toBe(name));

  const owner: TranscriptViewer = { owns: true, ownerName: "Ada" };
  const teammate: TranscriptViewer = { owns: false, ownerName: "Ada Lovelace" };
  const recipient: TranscriptViewer = { owns: false, ownerName: "ada@example.com" };
  const row = (side: LineSide): TranscriptChunk => ({ id: "r", meeting_id: "m", chunk_index: 0, start_ms: 0, end_ms: 1, text: "words", ...side });

  // Each row as the owner, a teammate and a share's recipient read it.
  test.each<[string, LineSide, string, string, string]>([
    ["the owner's labelled side", { source: "mic", speaker_label: "You" }, "You", "Ada Lovelace", "ada@example.com"],
    ["the owner's side without a label", { source: "mic", speaker_label: null }, "Ada", "Ada Lovelace", "ada@example.com"],
    ["the other side labelled", { source: "system", speaker_label: "Other" }, "Other", "Other", "Other"],
    ["the other side without a label", { source: "system", speaker_label: null }, "Other", "Other", "Other"],
    ["a named speaker", { source: "system", speaker_label: "Dana" }, "Dana", "Dana", "Dana"],
    ["a named speaker on the microphone", { source: "mic", speaker_label: "Dana" }, "Dana", "Dana", "Dana"],
    ["a mixed line without a label", { source: "mixed", speaker_label: null }, "Ada", "Speaker", "Speaker"],
    ["a line with neither", { source: null, speaker_label: null }, "Ada", "Speaker", "Speaker"],
  ])("%s", (_, side, asOwner, asTeammate, asRecipient) => {
    const viewers: [TranscriptViewer, string][] = [
      [owner, asOwner],
      [teammate, asTeammate],
      [recipient, asRecipient],
    ];
    for (const [viewer, speaker] of viewers) {
      expect(lines.speakerOf(side, viewer)).toBe(speaker);
      // The transcript page.
      expect(toTranscriptLine(row(side), viewer.ownerName, viewer.owns).speaker).toBe(speaker);
    }
    // The live sheet is its recorder's, over the stored rows it loaded.
    const sheet = new TranscriptMerge("m");
    sheet.setStored([row(side)]);
    expect(liveSpeakerOf(sheet, 0, "Ada")).toBe(asOwner);
    // The shared page is a recipient's.
    expect(sharedTranscriptText([row(side)], "ada@example.com")).toBe(`${asRecipient}: words`);
  });

  test.each([
    [0, "mic", "You", "You"],
    [1, "system", "Other", "Other"],
    [undefined, "mixed", null, "Ada"],
  ] as const)("a live line on channel %s is stored as %s, %s, and reads %s on the sheet", (channel, source, label, speaker) => {
    const segment = { meeting_id: "m", is_final: true, transcript: "hi", start_ms: 5, end_ms: 9, ...(channel === undefined ? {} : { channel }) };
    const stored = lines.rowOfSegment(segment, "m", 3);
    expect(stored).toEqual({ meeting_id: "m", chunk_index: 3, start_ms: 5, end_ms: 9, text: "hi", source, speaker_label: label });
    expect(lines.segmentOfRow({ ...stored, id: "r" }, "m")).toEqual(segment);
    expect(liveSpeakerOf([segment], 0, "Ada")).toBe(speaker);
  });
});
