// What the live page shows of the transcript: the stored lines it loaded and
// the lines the recording's writer has seen, once each, in chunk order; and
// the connection's status from this page's own subscription.
import { useEffect, useMemo, useState } from "react";
import { isDesktopRuntime } from "../../core/native/ipc";
import { toast } from "../../core/toast/store";
import { listenTranscriptEvents, loadTranscripts, type TranscriptChunk, type TranscriptSegment } from "../bridge";
import { captureOf, useTranscriptWriterStore, type LiveLine } from "../transcript-writer";
import type { TranscriptionStatus } from "./parts";

const channelOf = (source: string | null) => (source === "system" ? 1 : source === "mic" ? 0 : undefined);
const keyOf = (s: { start_ms: number; end_ms: number; transcript: string }) => `${s.start_ms}:${s.end_ms}:${s.transcript}`;

/**
 * The stored rows and the live lines as one list. A live line that is a stored
 * row (same chunk index, or before it has an index the same start, end and
 * text) is listed once; lines are ordered by chunk index, since times start
 * again with every capture, and lines still waiting for theirs come last.
 */
export function mergeTranscript(meetingId: string, stored: readonly TranscriptChunk[], live: readonly LiveLine[]): TranscriptSegment[] {
  const items: { index: number; order: number; segment: TranscriptSegment }[] = [];
  const indexes = new Set<number>();
  const keys = new Set<string>();
  for (const row of stored) {
    const segment: TranscriptSegment = { meeting_id: meetingId, is_final: true, transcript: row.text, start_ms: row.start_ms, end_ms: row.end_ms };
    const channel = channelOf(row.source);
    if (channel !== undefined) segment.channel = channel;
    indexes.add(row.chunk_index);
    keys.add(keyOf(segment));
    items.push({ index: row.chunk_index, order: items.length, segment });
  }
  for (const line of live) {
    if (line.chunkIndex !== null ? indexes.has(line.chunkIndex) : keys.has(keyOf(line.segment))) continue;
    items.push({ index: line.chunkIndex ?? Number.POSITIVE_INFINITY, order: items.length, segment: line.segment });
  }
  return items.sort((a, b) => a.index - b.index || a.order - b.order).map((i) => i.segment);
}

export interface LiveTranscriptState {
  lines: TranscriptSegment[];
  partial: string;
  status: TranscriptionStatus;
}

export function useLiveTranscript(meetingId: string, known: boolean): LiveTranscriptState {
  const [stored, setStored] = useState<TranscriptChunk[]>([]);
  const [partial, setPartial] = useState("");
  const [status, setStatus] = useState<TranscriptionStatus>("connecting");
  const live = useTranscriptWriterStore((s) => captureOf(s, meetingId).lines);

  useEffect(() => {
    if (!known) return;
    let current = true;
    loadTranscripts(meetingId).then(
      (rows) => current && setStored(rows),
      (failure: unknown) => console.warn("transcript hydration failed", failure),
    );
    return () => {
      current = false;
    };
  }, [known, meetingId]);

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
      onConnected: () => setStatus((s) => (s === "connecting" ? "connected" : s)),
      onReconnecting: ({ attempt, max_attempts }) => {
        setStatus("connecting");
        toast.info(`Reconnecting (${attempt}/${max_attempts})`, "Live transcription dropped — trying to come back.");
      },
    });
  }, [known, meetingId]);

  const lines = useMemo(() => mergeTranscript(meetingId, stored, live), [meetingId, stored, live]);
  return { lines, partial, status };
}
