// Quitting while recording: the shell says so just before it stops the
// session (or soon after a session's End), and the main window finishes the
// meeting (the last lines, "completed", `meeting-finalize`) within the
// shell's deadline, then answers; a meeting no longer recording is left as it is.
import { listenNative, quitFinishDone } from "../core/native/desktop";
import { isMainWindow } from "../core/native/window-role";
import { isRecord } from "../core/lib/is-record";
import { useMeetingsStore, whenSettled } from "../shared/meetings/meetings-store";
import { finishRecording } from "./finish";

/** What the finish leaves of the shell's deadline for its own work after the answer. */
export const QUIT_MARGIN_MS = 800;

/** Finishes the meeting being recorded when the app quits; main window only. The answer ends the listening. */
export function listenForQuit(): () => void {
  if (!isMainWindow()) return () => undefined;
  let gone = false;
  let stop: (() => void) | null = null;
  void listenNative<unknown>("quitting_while_recording", ({ payload }) => {
    if (!isRecord(payload) || typeof payload.meeting_id !== "string" || typeof payload.deadline_ms !== "number") return;
    void finishOnQuit(payload.meeting_id, payload.deadline_ms);
  }).then(
    (end) => (gone ? end() : (stop = end)),
    (failure: unknown) => console.warn("quitting_while_recording subscription failed", failure),
  );
  return () => {
    gone = true;
    stop?.();
  };
}

async function finishOnQuit(meetingId: string, deadlineMs: number): Promise<void> {
  const heardAt = Date.now();
  const budget = Math.max(0, deadlineMs - QUIT_MARGIN_MS);
  // An End, a pause or the launcher's stop of this meeting is under way here: it decides the meeting, and a second finish would race it.
  const settling = whenSettled(meetingId);
  if (settling) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([settling, new Promise<void>((r) => (timer = setTimeout(r, budget)))]);
    clearTimeout(timer);
    await quitFinishDone(meetingId).catch((failure: unknown) => console.warn("quit_finish_done failed", failure));
    return;
  }
  try {
    const row = await useMeetingsStore.getState().getMeeting(meetingId);
    // Already finished (an End shortly before the quit) or paused: nothing to finish, and a second finalize would repeat it.
    if (row && row.status !== "recording") return;
    const startedAt = row?.recording_started_at ? Date.parse(row.recording_started_at) : NaN;
    // The shell stops the session itself; its stretch runs from the stored start until now.
    const stretch = Number.isFinite(startedAt) ? Math.max(0, (heardAt - startedAt) / 1000) : 0;
    const result = await finishRecording({
      meetingId,
      durationSeconds: (row?.duration_seconds ?? 0) + stretch,
      stoppedAt: heardAt,
      endLimitMs: budget,
      deadline: heardAt + budget,
    });
    useMeetingsStore.getState().upsertMeeting(result.meeting);
  } catch (failure) {
    console.warn("finishing the recording on quit failed", failure);
  } finally {
    await quitFinishDone(meetingId).catch((failure: unknown) => console.warn("quit_finish_done failed", failure));
  }
}
