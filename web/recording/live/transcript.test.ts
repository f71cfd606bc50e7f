// @vitest-environment node
import { describe, expect, test } from "vitest";
import { mergeTranscript, TranscriptMerge } from "./transcript";
import type { TranscriptChunk } from "../bridge";
import type { LiveLine } from "../transcript-writer";

const stored = (chunk_index: number, text: string, source: TranscriptChunk["source"] = "mic", start_ms = chunk_index * 1000): TranscriptChunk => ({
  id: `r${chunk_index}`,
  meeting_id: "m",
  chunk_index,
  start_ms,
  end_ms: start_ms + 900,
  text,
  source,
  speaker_label: null,
});
let ids = 0;
const live = (text: string, chunkIndex: number | null, start_ms = 0, channel?: number): LiveLine => ({
  id: ++ids,
  chunkIndex,
  state: chunkIndex === null ? "waiting" : "stored",
  segment: { meeting_id: "m", is_final: true, transcript: text, start_ms, end_ms: start_ms + 900, ...(channel === undefined ? {} : { channel }) },
});

describe("mergeTranscript", () => {
  test.each<[string, TranscriptChunk[], LiveLine[], string[]]>([
    ["stored lines alone, by index", [stored(1, "b"), stored(0, "a")], [], ["a", "b"]],
    ["a live line that was stored is listed once", [stored(0, "a"), stored(1, "b")], [live("b", 1, 1000), live("c", 2)], ["a", "b", "c"]],
    ["before its index, the same start, end and text is the stored line", [stored(0, "a", "mic", 0)], [live("a", null, 0)], ["a"]],
    // Times start again with every capture: the chunk order decides, not start_ms.
    [
      "a second capture's lines after the first's",
      [stored(0, "first", "mic", 5000), stored(1, "second", "mic", 0)],
      [live("third", 2, 100)],
      ["first", "second", "third"],
    ],
    [
      "lines waiting for their index come last, in arrival order",
      [stored(0, "a")],
      [live("w1", null, 7), live("x", 1, 3), live("w2", null, 9)],
      ["a", "x", "w1", "w2"],
    ],
  ])("%s", (_, rows, lines, texts) => {
    expect(mergeTranscript("m", rows, lines).map((s) => s.transcript)).toEqual(texts);
  });

  test("stored sources become channels", () => {
    const merged = mergeTranscript("m", [stored(0, "me", "mic"), stored(1, "them", "system"), stored(2, "room", "mixed"), stored(3, "old", null)], []);
    expect(merged.map((s) => s.channel)).toEqual([0, 1, undefined, undefined]);
    expect("channel" in merged[2]!).toBe(false);
  });
});

describe("TranscriptMerge, changed line by line", () => {
  const texts = (merge: TranscriptMerge) => merge.toArray().map((s) => s.transcript);
  const at = (line: LiveLine, chunkIndex: number | null, state: LiveLine["state"] = "storing"): LiveLine => ({ ...line, chunkIndex, state });

  test("a line waiting for its index keeps its place when it gets one; its stored state changes nothing shown", () => {
    const merge = new TranscriptMerge("m");
    merge.setStored([stored(0, "a")]);
    const b = live("b", null, 1000);
    expect(merge.putLive(b)).toBe(true);
    expect(merge.putLive(at(b, 1))).toBe(false);
    expect(merge.putLive(at(b, 1, "stored"))).toBe(false);
    expect(texts(merge)).toEqual(["a", "b"]);
  });

  test("finals that get their indexes out of order are placed by index, the waiting ones after them", () => {
    const merge = new TranscriptMerge("m");
    const [x, y, z] = [live("x", null), live("y", null), live("z", null)];
    [x, y, z].forEach((line) => merge.putLive(line));
    // y's index came first, then x's was given back and taken again after z's.
    expect(merge.putLive(at(y, 4))).toBe(true);
    expect(texts(merge)).toEqual(["y", "x", "z"]);
    merge.putLive(at(z, 5));
    merge.putLive(at(x, 6));
    expect(texts(merge)).toEqual(["y", "z", "x"]);
    merge.putLive(at(x, 2));
    expect(texts(merge)).toEqual(["x", "y", "z"]);
  });

  test("duplicates are listed once: a line told again, a stored row loaded after its live line, a row loaded twice", () => {
    const merge = new TranscriptMerge("m");
    const a = live("a", 0, 0);
    const w = live("w", null, 5000);
    merge.putLive(a);
    merge.putLive(a);
    merge.putLive(w);
    expect(texts(merge)).toEqual(["a", "w"]);
    // The page's load lands after the writer's lines: the stored rows stand for them, by index or, while waiting, by start, end and text.
    merge.setStored([stored(0, "a", "mic", 0), stored(1, "w", "mic", 5000), stored(1, "w again", "mic", 5000)]);
    expect(texts(merge)).toEqual(["a", "w"]);
    expect(merge.length).toBe(2);
    // The waiting line then gets an index of its own: it is a line of its own after all.
    expect(merge.putLive(at(w, 2))).toBe(true);
    expect(texts(merge)).toEqual(["a", "w", "w"]);
  });

  test("a stored row loaded after a live line of the same index replaces it, and its channel comes from the row", () => {
    const merge = new TranscriptMerge("m");
    merge.putLive(live("heard live", 3, 0, 0));
    merge.setStored([stored(3, "as stored", "system")]);
    expect(merge.toArray().map((s) => [s.transcript, s.channel])).toEqual([["as stored", 1]]);
    expect(merge.putLive(at(live("heard live", 3, 0, 0), 3, "stored"))).toBe(false);
  });
});
