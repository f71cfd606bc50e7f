// What the live page shows of the transcript: the stored lines it loaded and
// the lines the recording's writer has seen, once each, in chunk order, kept
// in one list changed line by line; and the connection's status from this
// page's own subscription.
import { useEffect, useMemo, useState } from "react";
import { isDesktopRuntime } from "../../core/native/ipc";
import { toast } from "../../core/toast/store";
import {
  loadTranscripts,
  segmentOfRow,
  sideOfSegment,
  type LineSide,
  type TranscriptChunk,
  type TranscriptSegment,
} from "../../shared/meetings/transcript-lines";
import { listenTranscriptEvents } from "../bridge";
import { captureOf, useTranscriptWriterStore, watchLiveLines, type LiveLine } from "../transcript-writer";
import type { TranscriptionStatus, TranscriptLines } from "./Parts";

const keyOf = (s: { start_ms: number; end_ms: number; transcript: string }) => `${s.start_ms}:${s.end_ms}:${s.transcript}`;

interface Entry {
  /** The chunk index; infinite while a live line waits for its own. */
  index: number;
  /** Ties (lines waiting for an index) go by arrival: the live line's id, 0 for a stored row. */
  order: number;
  segment: TranscriptSegment;
  /** Who spoke: a stored row's own, a live line's as it is stored. */
  side: LineSide;
}

const WAITING = Number.POSITIVE_INFINITY;
const compare = (a: Entry, b: Entry) => (a.index !== b.index ? (a.index < b.index ? -1 : 1) : a.order - b.order);

/**
 * The stored rows and the live lines as one list, kept in chunk order and
 * changed in place: a live line that is a stored row (same chunk index, or
 * before it has an index the same start, end and text) is listed once; lines
 * still waiting for their index come last, in arrival order. Times start
 * again with every capture, so the chunk index orders, not start_ms.
 */
export class TranscriptMerge implements TranscriptLines {
  private readonly rows: Entry[] = [];
  private readonly stored = new Set<number>();
  private readonly storedKeys = new Set<string>();
  /** Each live line seen, by id (arrival order), and its entry while it is listed. */
  private readonly live = new Map<number, LiveLine>();
  private readonly listed = new Map<number, Entry>();

  constructor(readonly meetingId: string) {}

  get length(): number {
    return this.rows.length;
  }

  at(index: number): TranscriptSegment | undefined {
    return this.rows[index]?.segment;
  }

  sideAt(index: number): LineSide | undefined {
    return this.rows[index]?.side;
  }

  toArray(): TranscriptSegment[] {
    return this.rows.map((e) => e.segment);
  }

  /** The loaded rows. Done once per page, so the list is made again. */
  setStored(rows: readonly TranscriptChunk[]): void {
    this.rows.length = 0;
    this.stored.clear();
    this.storedKeys.clear();
    this.listed.clear();
    for (const row of rows) {
      if (this.stored.has(row.chunk_index)) continue;
      const segment = segmentOfRow(row, this.meetingId);
      this.stored.add(row.chunk_index);
      this.storedKeys.add(keyOf(segment));
      this.rows.push({ index: row.chunk_index, order: 0, segment, side: { source: row.source, speaker_label: row.speaker_label } });
    }
    this.rows.sort(compare);
    for (const line of this.live.values()) this.place(line);
  }

  /** A live line added or changed; true when what the list shows changed. */
  putLive(line: LiveLine): boolean {
    this.live.set(line.id, line);
    const before = this.listed.get(line.id);
    const at = before ? this.remove(before) : -1;
    return this.place(line) !== at || (before !== undefined && before.segment !== line.segment);
  }

  /** Lists the line unless a stored row stands for it; answers its position, -1 when not listed. */
  private place(line: LiveLine): number {
    const hidden = line.chunkIndex !== null ? this.stored.has(line.chunkIndex) : this.storedKeys.has(keyOf(line.segment));
    if (hidden) return -1;
    const entry: Entry = { index: line.chunkIndex ?? WAITING, order: line.id, segment: line.segment, side: sideOfSegment(line.segment) };
    const at = this.search(entry);
    this.rows.splice(at, 0, entry);
    this.listed.set(line.id, entry);
    return at;
  }

  private remove(entry: Entry): number {
    const at = this.search(entry) - 1;
    if (this.rows[at] !== entry) throw new Error("transcript merge lost a line");
    this.rows.splice(at, 1);
    return at;
  }

  /** The first position after every entry that sorts at or before this one. Lines mostly arrive at the end, so that is tried first. */
  private search(entry: Entry): number {
    const last = this.rows[this.rows.length - 1];
    if (!last || compare(last, entry) <= 0) return this.rows.length;
    let low = 0;
    let high = this.rows.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (compare(this.rows[mid]!, entry) <= 0) low = mid + 1;
      else high = mid;
    }
    return low;
  }
}

/** The merged list of stored rows and live lines, made whole (for a one-off read). */
export function mergeTranscript(meetingId: string, stored: readonly TranscriptChunk[], live: readonly LiveLine[]): TranscriptSegment[] {
  const merge = new TranscriptMerge(meetingId);
  merge.setStored(stored);
  for (const line of live) merge.putLive(line);
  return merge.toArray();
}

export interface LiveTranscriptState {
  /** Changed in place; `revision` tells a change. */
  lines: TranscriptLines;
  revision: number;
  partial: string;
  status: TranscriptionStatus;
}

export function useLiveTranscript(meetingId: string, known: boolean): LiveTranscriptState {
  const merge = useMemo(() => new TranscriptMerge(meetingId), [meetingId]);
  const [revision, setRevision] = useState(0);
  const [partial, setPartial] = useState("");
  const [status, setStatus] = useState<TranscriptionStatus>("connecting");

  useEffect(() => {
    const changed = () => setRevision((r) => r + 1);
    for (const line of captureOf(useTranscriptWriterStore.getState(), meetingId).lines) merge.putLive(line);
    changed();
    return watchLiveLines(meetingId, (line) => {
      if (merge.putLive(line)) changed();
    });
  }, [merge, meetingId]);

  useEffect(() => {
    if (!known) return;
    let current = true;
    loadTranscripts(meetingId).then(
      (rows) => {
        if (!current) return;
        merge.setStored(rows);
        setRevision((r) => r + 1);
      },
      (failure: unknown) => console.warn("transcript hydration failed", failure),
    );
    return () => {
      current = false;
    };
  }, [known, meetingId, merge]);

  useEffect(() => {
    if (!known || !isDesktopRuntime()) return;
    return listenTranscriptEvents(meetingId, {
      onSegment: (segment) => {
        setStatus("streaming");
        setPartial(segment.is_final ? "" : segment.transcript);
      },
      onError: ({ message }) => {
        setStatus("error");
        toast.warning("Live transcription stopped", message);
      },
      onConnected: () => setStatus((s) => (s === "connecting" || s === "retrying" ? "connected" : s)),
      onRetrying: () => setStatus("retrying"),
      onReconnecting: ({ attempt, max_attempts }) => {
        setStatus("connecting");
        toast.info(`Reconnecting (${attempt}/${max_attempts})`, "Live transcription dropped — trying to come back.");
      },
    });
  }, [known, meetingId]);

  return { lines: merge, revision, partial, status };
}
