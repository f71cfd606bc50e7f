import { describe, expect, test } from "vitest";
import { mergeTranscript } from "./transcript";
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
    ["a second capture's lines after the first's", [stored(0, "first", "mic", 5000), stored(1, "second", "mic", 0)], [live("third", 2, 100)], ["first", "second", "third"]],
    ["lines waiting for their index come last, in arrival order", [stored(0, "a")], [live("w1", null, 7), live("x", 1, 3), live("w2", null, 9)], ["a", "x", "w1", "w2"]],
  ])("%s", (_, rows, lines, texts) => {
    expect(mergeTranscript("m", rows, lines).map((s) => s.transcript)).toEqual(texts);
  });

  test("stored sources become channels", () => {
    const merged = mergeTranscript("m", [stored(0, "me", "mic"), stored(1, "them", "system"), stored(2, "room", "mixed"), stored(3, "old", null)], []);
    expect(merged.map((s) => s.channel)).toEqual([0, 1, undefined, undefined]);
    expect("channel" in merged[2]!).toBe(false);
  });
});
