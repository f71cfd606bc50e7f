// The closing of a finished meeting and the speech service's account of a
// capture. The transcript rows themselves live in transcript-lines.ts.
import { supabase } from "../../core/backend/client";
import { withTimeout } from "../../core/lib/timeout";
import type { Meeting } from "./meetings-store";
import { startFinalizeFunction } from "./finalize-function";

export const MEETING_UPDATE_TIMEOUT_MS = 15_000;

export interface TranscriptMetadata {
  meeting_id: string;
  request_id: string;
  duration_seconds: number;
  channels: number;
}

export type FinalizeProgress = { phase: "marking" } | { phase: "done"; chunksInserted: number; durationSeconds: number };

export interface FinalizeResult {
  chunksInserted: number;
  durationSeconds: number;
  meeting: Meeting;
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
export async function finalizeMeeting({
  meetingId,
  liveChunksInserted,
  durationSeconds,
  awaitFinalize = false,
  onProgress,
}: FinalizeOptions): Promise<FinalizeResult> {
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
