// The transcript page's lines: speakers, merging, search and the copied text.
import { formatDuration } from "../core/lib/format";
import { speakerOf, type ShownTranscriptRow, type TranscriptSource } from "../shared/meetings/transcript-lines";

export type { TranscriptSource };

export interface TranscriptLine {
  id: string;
  speaker: string;
  text: string;
  startMs: number;
  source: TranscriptSource;
}

/** What is added to the last line's start for the meeting's length. */
export const LINE_TAIL_MS = 5000;

/** `ownerName` names the owner's side as this viewer reads it (`speakerOf`). */
export function toTranscriptLine(row: ShownTranscriptRow, ownerName: string, viewerOwns = true): TranscriptLine {
  const source: TranscriptSource = row.source ?? "mixed";
  return { id: row.id, speaker: speakerOf(row, { owns: viewerOwns, ownerName }), text: row.text, startMs: row.start_ms ?? 0, source };
}

/** Runs of one speaker on one source become one line: the first line's id, start and source. */
export function mergeLines(lines: readonly TranscriptLine[]): TranscriptLine[] {
  return mergeRows(lines, (line) => line);
}

/**
 * `mergeLines` over stored rows, each converted only when reached; with a `limit`, the first `limit`
 * merged lines, each whole, and no row past them is read.
 */
export function mergeRows<R>(rows: readonly R[], toLine: (row: R) => TranscriptLine, limit = Infinity): TranscriptLine[] {
  const merged: TranscriptLine[] = [];
  for (const row of rows) {
    const line = toLine(row);
    const last = merged[merged.length - 1];
    if (last && last.speaker === line.speaker && last.source === line.source) {
      merged[merged.length - 1] = { ...last, text: `${last.text} ${line.text}`.trim() };
    } else if (merged.length === limit) break;
    else merged.push(line);
  }
  return merged;
}

/**
 * `mergeRows` a part at a time: each `step` goes on from the row the last one stopped at while `more()`
 * allows (asked every few hundred rows) and answers whether every row is in; `lines` grows as it goes,
 * its last line possibly still to take the next rows' text.
 */
export function rowMerger<R>(rows: readonly R[], toLine: (row: R) => TranscriptLine): { lines: TranscriptLine[]; step(more: () => boolean): boolean } {
  const lines: TranscriptLine[] = [];
  let at = 0;
  return {
    lines,
    step(more) {
      while (at < rows.length) {
        const end = Math.min(rows.length, at + ROWS_A_STEP);
        for (; at < end; at++) {
          const line = toLine(rows[at]!);
          const last = lines[lines.length - 1];
          if (last && last.speaker === line.speaker && last.source === line.source)
            lines[lines.length - 1] = { ...last, text: `${last.text} ${line.text}`.trim() };
          else lines.push(line);
        }
        if (at < rows.length && !more()) return false;
      }
      return true;
    },
  };
}

const ROWS_A_STEP = 500;

export function filterLines(lines: readonly TranscriptLine[], search: string): readonly TranscriptLine[] {
  return lineSearch(lines)(search);
}

/**
 * The search of one transcript as it is typed: each line lowered once, and a query holding the last
 * one looks only through the last one's matches (a keystroke over thousands of lines stays a frame).
 */
export function lineSearch(lines: readonly TranscriptLine[]): (search: string) => readonly TranscriptLine[] {
  // Lowered at the first search, not while the page is first drawn.
  let texts: string[] = [];
  let speakers: string[] = [];
  let last: { query: string; found: number[] } | null = null;
  return (search) => {
    const query = search.trim().toLowerCase();
    if (query === "") return lines;
    if (texts.length !== lines.length) {
      texts = lines.map((l) => l.text.toLowerCase());
      speakers = lines.map((l) => l.speaker.toLowerCase());
    }
    const within = last && query.includes(last.query) ? last.found : null;
    const found: number[] = [];
    const keep = (i: number) => {
      if (texts[i]!.includes(query) || speakers[i]!.includes(query)) found.push(i);
    };
    if (within) within.forEach(keep);
    else for (let i = 0; i < lines.length; i++) keep(i);
    last = { query, found };
    return found.map((i) => lines[i]!);
  };
}

export function transcriptLengthMs(lines: readonly TranscriptLine[]): number {
  const last = lines[lines.length - 1];
  return last ? last.startMs + LINE_TAIL_MS : 0;
}

/** Every stored line, neither merged nor filtered: "[m:ss] speaker: text". */
export function copyAllText(lines: readonly TranscriptLine[]): string {
  return lines.map((l) => `[${formatDuration(l.startMs)}] ${l.speaker}: ${l.text}`).join("\n");
}

export function isOwnerSide(speaker: string, ownerName: string): boolean {
  return speaker === ownerName || speaker === "You";
}

export interface TextPiece {
  text: string;
  match: boolean;
}

/** The text cut at every case-insensitive occurrence of the search, compared as plain text. */
export function markMatches(text: string, search: string): TextPiece[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [{ text, match: false }];
  const haystack = text.toLowerCase();
  const pieces: TextPiece[] = [];
  let at = 0;
  for (let found = haystack.indexOf(needle); found !== -1; found = haystack.indexOf(needle, at)) {
    if (found > at) pieces.push({ text: text.slice(at, found), match: false });
    pieces.push({ text: text.slice(found, found + needle.length), match: true });
    at = found + needle.length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), match: false });
  return pieces;
}

export function emptyTranscriptText(status: string | null | undefined): string {
  if (status === "recording") return "This meeting is still recording. Transcripts will appear here once it's saved.";
  if (status === "paused") return "This recording is paused. Resume it to keep capturing, or end it to save what you have.";
  return "No transcripts captured for this meeting.";
}
