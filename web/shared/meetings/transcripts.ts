// A meeting's transcript rows as the backend stores them, their reads, and the
// closing of a finished meeting: read by the review, the transcript page and
// the recording that writes them.
import { supabase } from "../../core/backend/client";
import { withTimeout } from "../../core/lib/timeout";
import type { Meeting } from "./meetings-store";
import { startFinalizeFunction } from "./finalize-function";

export const MEETING_UPDATE_TIMEOUT_MS = 15_000;

export interface TranscriptSegment {
  meeting_id: string;
  is_final: boolean;
  transcript: string;
  start_ms: number;
  end_ms: number;
  channel?: number;
}

export interface TranscriptMetadata {
  meeting_id: string;
  request_id: string;
  duration_seconds: number;
  channels: number;
}

export interface TranscriptChunk {
  id: string;
  meeting_id: string;
  chunk_index: number;
  start_ms: number;
  end_ms: number;
  text: string;
  source: "mic" | "system" | "mixed" | null;
  speaker_label: string | null;
}

export type FinalizeProgress = { phase: "marking" } | { phase: "done"; chunksInserted: number; durationSeconds: number };

export interface FinalizeResult {
  chunksInserted: number;
  durationSeconds: number;
  meeting: Meeting;
}

/** How many transcript rows the meeting has, or null when that can't be read. */
export async function countTranscripts(meetingId: string): Promise<number | null> {
  try {
    const { count, error } = await supabase.from("transcripts").select("id", { count: "exact", head: true }).eq("meeting_id", meetingId);
    return error || typeof count !== "number" ? null : count;
  } catch {
    return null;
  }
}

/** The meeting's stored transcript lines in order. */
export async function loadTranscripts(meetingId: string): Promise<TranscriptChunk[]> {
  const { data, error } = await supabase.from("transcripts").select("*").eq("meeting_id", meetingId).order("chunk_index", { ascending: true });
  if (error) throw new Error(error.message);
  return (data ?? []) as TranscriptChunk[];
}

export interface FinalizeOptions {
  meetingId: string;
  liveChunksInserted: number;
  durationSeconds: number;
  /** Waits for `meeting-finalize` to be sent (a quitting app would cut it off). */
  awaitFinalize?: boolean;
  onProgress?(progress: FinalizeProgress): void;
}

/** Marks the meeting completed with its total duration and starts the backend's finishing work without waiting for it. */
export async function finalizeMeeting({ meetingId, liveChunksInserted, durationSeconds, awaitFinalize = false, onProgress }: FinalizeOptions): Promise<FinalizeResult> {
  onProgress?.({ phase: "marking" });
  let timedOut = false;
  const update = Promise.resolve(
    supabase
      .from("meetings")
      .update({ status: "completed", duration_seconds: Math.round(durationSeconds), recording_ended_at: new Date().toISOString() })
      .eq("id", meetingId)
      .select("*")
      .maybeSingle<Meeting>(),
  ).then((answer) => {
    // The update may land after its limit fired: the meeting is completed then, so its finishing work still starts.
    if (timedOut && !answer.error && answer.data) void startFinalizeFunction(meetingId);
    return answer;
  });
  let answer: Awaited<typeof update>;
  try {
    answer = await withTimeout(update, MEETING_UPDATE_TIMEOUT_MS, "meetings.update");
  } catch (failure) {
    timedOut = true;
    throw failure;
  }
  if (answer.error || !answer.data) throw new Error(`Couldn't update meeting: ${answer.error?.message || "no row returned"}`);
  const started = startFinalizeFunction(meetingId);
  if (awaitFinalize) await started;
  onProgress?.({ phase: "done", chunksInserted: liveChunksInserted, durationSeconds });
  return { chunksInserted: liveChunksInserted, durationSeconds, meeting: answer.data };
}
