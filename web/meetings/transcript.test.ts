// @vitest-environment node
// The transcript page's rules as tables: speakers, merging, search, copied text.
import { describe, expect, test } from "vitest";
import type { TranscriptChunk } from "../shared/meetings/transcript-lines";
import {
  copyAllText,
  emptyTranscriptText,
  filterLines,
  isOwnerSide,
  lineSearch,
  markMatches,
  mergeLines,
  mergeRows,
  rowMerger,
  toTranscriptLine,
  transcriptLengthMs,
  type TranscriptLine,
} from "./transcript";

let next = 0;
const row = (over: Partial<TranscriptChunk>): TranscriptChunk => ({
  id: `r-${next}`,
  meeting_id: "m",
  chunk_index: next++,
  start_ms: 0,
  end_ms: 0,
  text: "",
  source: null,
  speaker_label: null,
  ...over,
});
const line = (speaker: string, text: string, startMs = 0, source: TranscriptLine["source"] = "mic"): TranscriptLine => ({
  id: `${speaker}-${startMs}`,
  speaker,
  text,
  startMs,
  source,
});

describe("speakers", () => {
  test.each([
    { name: "a label wins", over: { speaker_label: "You", source: "mic" as const }, speaker: "You", source: "mic" },
    { name: "system audio without a label is Other", over: { source: "system" as const }, speaker: "Other", source: "system" },
    { name: "a mono line carries the owner's first name", over: { source: "mixed" as const }, speaker: "Ada", source: "mixed" },
    { name: "no source reads as mixed", over: {}, speaker: "Ada", source: "mixed" },
    { name: "a mic line without a label is the owner's", over: { source: "mic" as const }, speaker: "Ada", source: "mic" },
  ])("$name", ({ over, speaker, source }) => {
    expect(toTranscriptLine(row(over), "Ada")).toMatchObject({ speaker, source });
  });

  test.each([
    { name: "the owner's stored You is the owner", over: { speaker_label: "You", source: "mic" as const }, speaker: "carl@example.com" },
    { name: "a mic line without a label is the owner's", over: { source: "mic" as const }, speaker: "carl@example.com" },
    { name: "the other side's label stays", over: { speaker_label: "Other", source: "system" as const }, speaker: "Other" },
    { name: "a named speaker stays", over: { speaker_label: "Dana", source: "system" as const }, speaker: "Dana" },
    { name: "a mixed line without a label is a Speaker", over: { source: "mixed" as const }, speaker: "Speaker" },
  ])("read by someone who isn't the owner: $name", ({ over, speaker }) => {
    expect(toTranscriptLine(row(over), "carl@example.com", false).speaker).toBe(speaker);
  });

  test.each([
    ["Ada", "Ada", true],
    ["You", "Ada", true],
    ["Other", "Ada", false],
    ["Ada Byron", "Ada", false],
  ])("%j on %j's page is on the owner's side: %j", (speaker, owner, mine) => expect(isOwnerSide(speaker, owner)).toBe(mine));
});

describe("merging and copying", () => {
  const stored = [line("You", "Hello", 1000), line("You", "there ", 4000), line("Other", "Hi", 65_000, "system")];

  test('"You", "You", "Other" show two lines, but Copy all gives three', () => {
    expect(mergeLines(stored)).toEqual([{ ...stored[0], text: "Hello there" }, stored[2]]);
    expect(copyAllText(stored)).toBe("[0:01] You: Hello\n[0:04] You: there \n[1:05] Other: Hi");
  });

  test("a limit keeps the first lines whole and converts no row past them", () => {
    const rows = [line("You", "a"), line("You", "b"), line("Other", "c", 0, "system"), line("You", "d"), line("You", "e")];
    const read: string[] = [];
    const toLine = (l: TranscriptLine) => (read.push(l.text), l);
    expect(mergeRows(rows, toLine, 2).map((l) => l.text)).toEqual(["a b", "c"]);
    expect(read).toEqual(["a", "b", "c", "d"]);
    expect(mergeRows(rows, (l) => l, 3)).toEqual(mergeLines(rows));
    expect(mergeRows(rows.slice(0, 2), (l) => l, 1).map((l) => l.text)).toEqual(["a b"]);
  });

  // Runs of one speaker that go over the steps' ends, and a last run that is the whole tail.
  const long = Array.from({ length: 2_345 }, (_, i) =>
    line(i % 1_000 < 700 ? ["You", "Other", "Ada"][Math.floor(i / 7) % 3]! : "Ada", `w${i}`, i, i % 1_000 < 700 ? "mic" : "mixed"),
  );
  test.each([
    ["every step stopped", () => false],
    ["never stopped", () => true],
    [
      "every other step stopped",
      (() => {
        let n = 0;
        return () => n++ % 2 === 0;
      })(),
    ],
  ])("built a part at a time (%s), the lines are those merged at once", (name, more) => {
    for (const rows of [long, long.slice(0, 500), long.slice(0, 501), stored, []]) {
      const merger = rowMerger(rows, (l) => l);
      let steps = 1;
      while (!merger.step(more)) steps++;
      expect(merger.lines).toEqual(mergeLines(rows));
      // Stopped at every check, 2,345 rows take five steps of at most 500.
      if (rows === long && name === "every step stopped") expect(steps).toBe(5);
    }
  });

  test("the same speaker on another source is not merged", () => {
    expect(mergeLines([line("Ada", "a", 0, "mic"), line("Ada", "b", 1, "mixed")])).toHaveLength(2);
  });

  test.each([
    [[], 0],
    [stored, 70_000],
  ])("the length of %# is the last start plus 5 s", (lines, ms) => expect(transcriptLengthMs(lines)).toBe(ms));
});

describe("search", () => {
  const lines = [line("Ada", "We met (briefly)."), line("Ada", "Second point"), line("Other", "Cost is 3.5k"), line("Other", "Nothing else")];
  test.each([
    { q: "", kept: 4 },
    { q: "   ", kept: 4 },
    { q: "ada", kept: 2, why: "a speaker's name keeps all their lines" },
    { q: "(", kept: 1 },
    { q: ".", kept: 2, why: "a dot is a dot, not any character" },
    { q: " COST ", kept: 1 },
  ])("$q keeps $kept", ({ q, kept }) => expect(filterLines(lines, q)).toHaveLength(kept));

  test.each([
    ["typed on", ["c", "co", "cos", "cost"]],
    ["deleted back and typed anew", ["cost", "cos", "co", "o", "ot", "oth"]],
    ["replaced by an unrelated word", ["second", "nothing", "  NOTHING ", "", "a"]],
    ["widened past a space", ["point", "d point", "t"]],
  ])("a search %s keeps what a fresh filter keeps at each step", (_, steps) => {
    const find = lineSearch(lines);
    for (const q of steps) expect(find(q)).toEqual(filterLines(lines, q));
  });

  test.each([
    {
      text: "We met (briefly).",
      q: "(",
      pieces: [
        ["We met ", false],
        ["(", true],
        ["briefly).", false],
      ],
    },
    {
      text: "a.b.c",
      q: ".",
      pieces: [
        ["a", false],
        [".", true],
        ["b", false],
        [".", true],
        ["c", false],
      ],
    },
    {
      text: "Hello hello",
      q: " HELLO ",
      pieces: [
        ["Hello", true],
        [" ", false],
        ["hello", true],
      ],
    },
    { text: "plain", q: "", pieces: [["plain", false]] },
  ])("$text marked for $q", ({ text, q, pieces }) => {
    expect(markMatches(text, q).map((p) => [p.text, p.match])).toEqual(pieces);
  });
});

test.each([
  ["recording", "This meeting is still recording. Transcripts will appear here once it's saved."],
  ["paused", "This recording is paused. Resume it to keep capturing, or end it to save what you have."],
  ["completed", "No transcripts captured for this meeting."],
])("an empty transcript of a %s meeting", (status, text) => expect(emptyTranscriptText(status)).toBe(text));
