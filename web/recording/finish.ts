// Finishing a recording whose capture has stopped, the same way for the live
// page's End, the launcher's "Stop it and start a new recording" and a quit:
// the shell's last lines first (until it says the transcript ended), then the
// writer's lines are stored and counted, the meeting is marked completed and
// the backend's finishing work starts.
import { toast } from "../core/toast/store";
import { holdFromReaping } from "../shared/meetings/meetings-store";
import { countTranscripts, finalizeMeeting, type FinalizeProgress, type FinalizeResult } from "./bridge";
import { DRAIN_LIMIT_MS, TRANSCRIPT_END_LIMIT_MS, transcriptWriter } from "./transcript-writer";

export interface FinishOptions {
  meetingId: string;
  /** The meeting's whole recorded time: the stored duration and the stretch just stopped. */
  durationSeconds: number;
  /** When the shell's stop answered; null when nothing was stopped. */
  stoppedAt: number | null;
  /** The longest to wait for the stopped session's transcript to end. */
  endLimitMs?: number;
  /** A quit's deadline (epoch ms): every wait ends by then and `meeting-finalize` is sent before the answer. */
  deadline?: number;
  onProgress?(progress: FinalizeProgress): void;
}

export interface FinishResult extends FinalizeResult {
  /** The meeting's stored transcript rows. */
  stored: number;
  /** Lines this window saw that could not be stored. */
  unsaved: number;
}

const METADATA_WAIT_MS = 3_000;

export async function finishRecording({
  meetingId,
  durationSeconds,
  stoppedAt,
  endLimitMs = TRANSCRIPT_END_LIMIT_MS,
  deadline,
  onProgress,
}: FinishOptions): Promise<FinishResult> {
  const writer = transcriptWriter(meetingId);
  const release = holdFromReaping(meetingId);
  const left = (limit: number) => (deadline === undefined ? limit : Math.min(limit, deadline - Date.now()));
  try {
    // Only a session this finish stopped has a transcript still to end.
    if (writer && stoppedAt !== null && !(await writer.transcriptEnded(stoppedAt + endLimitMs - Date.now())))
      console.warn("the stopped session's transcript didn't end in time; later lines are still stored");
    const drained = writer ? await writer.drain(left(DRAIN_LIMIT_MS)) : null;
    if (writer) await Promise.race([writer.stamped(), new Promise((r) => setTimeout(r, Math.max(0, left(METADATA_WAIT_MS))))]);
    // Rows seen stored by this window are the fallback when the backend can't count them.
    const stored = (await countTranscripts(meetingId)) ?? (drained ? (drained.before ?? 0) + drained.stored : 0);
    const unsaved = drained?.unsaved ?? 0;
    if (unsaved > 0) toast.warning("Some transcript lines weren't saved", `${unsaved} ${unsaved === 1 ? "line" : "lines"} couldn't be stored.`);
    const result = await finalizeMeeting({
      meetingId,
      liveChunksInserted: stored,
      durationSeconds,
      awaitFinalize: deadline !== undefined,
      ...(onProgress ? { onProgress } : {}),
    });
    return { ...result, stored, unsaved };
  } finally {
    release();
    writer?.closeAfterEnd(stoppedAt ?? Date.now());
  }
}
