// A capture's start, pause, resume and end as plain steps, beside the finish
// (finish.ts) that the end hands over to. Each step does its backend and shell
// work and its toasts and answers what happened; the live page's hook
// (live/use-capture.ts) turns the answers into its phases and navigations.
import { supabase } from "../core/backend/client";
import { isDesktopRuntime } from "../core/native/ipc";
import { getCurrentSessionMeetingId, osPlatform, type RecordingStarted } from "../core/native/desktop";
import { toast } from "../core/toast/store";
import { reportError } from "../core/crash/reporting";
import { errorMessage } from "../core/lib/errors";
import { formatDuration } from "../core/lib/format";
import { TimeoutError, withTimeout } from "../core/lib/timeout";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import type { FinalizeProgress } from "../shared/meetings/transcripts";
import {
  buildKeywordHints,
  countTranscripts,
  fetchTranscriptionKey,
  openMicPrivacySettings,
  probeMic,
  startRecordingCommand,
  stopViaControlServer,
} from "./bridge";
import { finishRecording } from "./finish";
import { lostSourcesOf, neverCameBack, useCaptureDevicesStore } from "./capture-devices";
import {
  TRANSCRIPT_END_LIMIT_MS,
  captureOf,
  captureStarted,
  closeWriter,
  openTranscriptWriter,
  transcriptWriter,
  useTranscriptWriterStore,
} from "./transcript-writer";

export const STOP_REQUEST_TIMEOUT_MS = 8_000;
export const FINALIZE_TIMEOUT_MS = 30_000;
export const AEC_KEY = "pendro.aec_enabled";

const NO_SESSION = "no recording in progress";
const rounded = (seconds: number) => Math.round(seconds);

function echoCancellation(): boolean {
  try {
    return window.localStorage.getItem(AEC_KEY) !== "false";
  } catch {
    return true;
  }
}

export async function signedInUserId(): Promise<string | null> {
  try {
    return (await supabase.auth.getUser()).data.user?.id ?? null;
  } catch {
    return null;
  }
}

async function privacyMode(userId: string | null): Promise<boolean> {
  if (!userId) return false;
  try {
    const { data } = await supabase.from("profiles").select("privacy_mode").eq("id", userId).maybeSingle<{ privacy_mode: unknown }>();
    return data?.privacy_mode === true;
  } catch {
    return false;
  }
}

export function logEndStep(meetingId: string, step: string, extra: Record<string, unknown> = {}): void {
  reportError("renderer.manual", `end_recording.${step}`, { flow: "end_recording", step, ...extra }, { level: "info", meeting_id: meetingId });
}

const cut = (failure: unknown) => errorMessage(failure).slice(0, 200);

/**
 * Stops the session only when it records this meeting: the control route
 * stops whatever runs, and another meeting's capture must go on. A session
 * of another meeting (or none) answers as "no recording in progress".
 */
async function stopOwnSession(meetingId: string): Promise<Awaited<ReturnType<typeof stopViaControlServer>>> {
  if (isDesktopRuntime()) {
    // An ask that fails leaves the decision to the route, as before.
    const running = await getCurrentSessionMeetingId().catch(() => meetingId);
    if (running !== meetingId) throw new Error(NO_SESSION);
  }
  return stopViaControlServer();
}

// ---- start

export type StartOutcome = { kind: "started"; started: RecordingStarted } | { kind: "failed"; message: string };

/** Opens the meeting's writer and starts the shell's capture; a failure has been told in a toast. */
export async function startCaptureStep(meeting: Meeting): Promise<StartOutcome> {
  const failed = (title: string, description: string, message: string): StartOutcome => {
    toast.error(title, description);
    return { kind: "failed", message };
  };
  // Listening before the shell can speak: finals wait in the writer until their index is known.
  await openTranscriptWriter(meeting.id);
  try {
    if ((await osPlatform()) === "macos") {
      const mic = await probeMic();
      if (mic === "denied" || (mic as string) === "restricted") {
        toast.error(
          "Microphone access is off",
          "Pendro can't record without it. Opening System Settings → Privacy & Security → Microphone — enable Pendro, then start the recording again.",
        );
        void openMicPrivacySettings();
        return { kind: "failed", message: "Microphone permission denied" };
      }
    }
  } catch {
    // The platform or the probe couldn't say: the start goes on.
  }
  const userId = await signedInUserId();
  let key: string;
  try {
    key = await fetchTranscriptionKey();
  } catch (failure) {
    const message = errorMessage(failure);
    return failed("Couldn't start recording", `Live transcription unavailable: ${message}`, message);
  }
  const hints = userId ? await buildKeywordHints(userId, meeting.id) : [];
  const privacy = await privacyMode(userId);
  let started: RecordingStarted;
  try {
    started = await startRecordingCommand(meeting.id, key, hints, privacy, echoCancellation());
  } catch (failure) {
    const message = errorMessage(failure);
    return failed("Couldn't start recording", message, message);
  }
  captureStarted(meeting.id);
  return { kind: "started", started };
}

/** A start that answered after End gave up waiting for it: what it started must not run on. */
export function stopAbandonedStart(): void {
  void stopViaControlServer().catch((failure: unknown) => console.warn("stopping a start answered after End failed", failure));
}

// ---- pause and resume

export type PauseOutcome = { kind: "paused" } | { kind: "failed"; message: string };

/** Stops this meeting's session and stores it "paused" with its whole recorded time, after the stopped session's last lines. */
export async function pauseStep(meetingId: string, beforeSeconds: number): Promise<PauseOutcome> {
  let stretch = 0;
  let stoppedAt: number | null = null;
  try {
    stretch = (await withTimeout(stopOwnSession(meetingId), STOP_REQUEST_TIMEOUT_MS, "pauseRecording http")).duration_seconds;
    stoppedAt = Date.now();
  } catch (failure) {
    const message = errorMessage(failure);
    if (!message.includes(NO_SESSION)) {
      toast.error("Couldn't pause", message);
      return { kind: "failed", message };
    }
  }
  // The stopped session's last lines belong before the stored "paused".
  if (stoppedAt !== null) await transcriptWriter(meetingId)?.transcriptEnded(stoppedAt + TRANSCRIPT_END_LIMIT_MS - Date.now());
  const { data, error } = await supabase
    .from("meetings")
    .update({ status: "paused", duration_seconds: rounded(beforeSeconds + stretch) })
    .eq("id", meetingId)
    .select("*")
    .maybeSingle<Meeting>();
  if (error || !data) {
    const message = error?.message || "Couldn't save the paused recording.";
    toast.error("Couldn't pause", message);
    return { kind: "failed", message };
  }
  useMeetingsStore.getState().upsertMeeting(data);
  toast.success("Recording paused", "Resume anytime to pick up where you left off.");
  return { kind: "paused" };
}

/** Stores the meeting "recording" again from now; null (told in a toast) when refused. */
export async function markResumed(meetingId: string): Promise<Meeting | null> {
  const { data, error } = await supabase
    .from("meetings")
    .update({ status: "recording", recording_started_at: new Date().toISOString() })
    .eq("id", meetingId)
    .select("*")
    .maybeSingle<Meeting>();
  if (error || !data) {
    toast.error("Couldn't resume", error?.message || "Please try again.");
    return null;
  }
  useMeetingsStore.getState().upsertMeeting(data);
  return data;
}

/** A resume whose capture didn't start leaves the meeting paused. */
export async function markPausedAgain(meetingId: string): Promise<void> {
  const back = await supabase.from("meetings").update({ status: "paused" }).eq("id", meetingId).select("*").maybeSingle<Meeting>();
  if (back.data) useMeetingsStore.getState().upsertMeeting(back.data);
}

// ---- end

export type StopOutcome = { kind: "stopped"; stretchSeconds: number; stoppedAt: number | null } | { kind: "failed"; message: string } | { kind: "nothing-ran" };

/** End's stop of this meeting's session: a refused stop marks the meeting failed (told in a toast). */
export async function stopForEnd(meetingId: string, fromPaused: boolean): Promise<StopOutcome> {
  if (fromPaused) return { kind: "stopped", stretchSeconds: 0, stoppedAt: null };
  logEndStep(meetingId, "stop_invoke_started");
  try {
    const stopped = await withTimeout(stopOwnSession(meetingId), STOP_REQUEST_TIMEOUT_MS, "stopRecording http");
    const stoppedAt = Date.now();
    logEndStep(meetingId, "stop_invoke_returned", { duration_seconds: stopped.duration_seconds, transport: "http" });
    return { kind: "stopped", stretchSeconds: stopped.duration_seconds, stoppedAt };
  } catch (failure) {
    const message = errorMessage(failure);
    logEndStep(meetingId, "stop_invoke_failed", { err: cut(failure), is_timeout: failure instanceof TimeoutError, transport: "http" });
    if (message.includes(NO_SESSION)) return { kind: "nothing-ran" };
    void useMeetingsStore.getState().updateMeetingStatus(meetingId, "failed");
    toast.error("Couldn't stop recording", message);
    return { kind: "failed", message };
  }
}

/**
 * No capture ran at End: a meeting with lines is still finished, only an
 * empty one is discarded (and audited). True when it was discarded.
 */
export async function discardIfEmpty(meetingId: string, liveLines: number): Promise<boolean> {
  const counted = liveLines > 0 ? 1 : await countTranscripts(meetingId);
  if (counted !== 0 || !useMeetingsStore.getState().meetings.some((m) => m.id === meetingId)) return false;
  toast.info("Nothing to finalize", "No active capture was running.");
  void useMeetingsStore.getState().updateMeetingStatus(meetingId, "discarded");
  const userId = await signedInUserId();
  if (userId)
    void Promise.resolve(
      supabase.rpc("log_audit", {
        p_actor_user_id: userId,
        p_action: "meeting.discard",
        p_target_type: "meeting",
        p_target_id: meetingId,
        p_metadata: { reason: "no_active_capture" },
      }),
    ).then(
      ({ error }) => error && console.warn("log_audit (discard) failed", error),
      (error: unknown) => console.warn("log_audit (discard) failed", error),
    );
  closeWriter(meetingId);
  return true;
}

export interface EndFinishOptions {
  meetingId: string;
  totalSeconds: number;
  stoppedAt: number | null;
  liveLines: number;
  onProgress(progress: FinalizeProgress): void;
}

/** End's finish: the recording is finished and saved, told in a toast; false (told too, the meeting marked failed) when it couldn't be. */
export async function finishForEnd({
  meetingId,
  totalSeconds,
  stoppedAt,
  liveLines,
  onProgress,
}: EndFinishOptions): Promise<{ ok: true } | { ok: false; message: string }> {
  // A source the shell was still reopening when End came stayed gone.
  const neverBack = lostSourcesOf(useCaptureDevicesStore.getState(), meetingId);
  const capture = captureOf(useTranscriptWriterStore.getState(), meetingId);
  if (capture.transcriptionDropped)
    toast.warning("Transcript may be incomplete", "The live transcription connection dropped during the meeting. Some words weren't captured.");
  logEndStep(meetingId, "finalize_started", { live_chunks: liveLines, ws_errored: capture.transcriptionDropped });
  try {
    const result = await withTimeout(
      finishRecording({
        meetingId,
        durationSeconds: totalSeconds,
        stoppedAt,
        onProgress: (progress) => {
          logEndStep(meetingId, `finalize_${progress.phase}`);
          onProgress(progress);
        },
      }),
      // The wait for the transcript's end has its own limit.
      FINALIZE_TIMEOUT_MS + TRANSCRIPT_END_LIMIT_MS,
      "finalizeRecording",
    );
    logEndStep(meetingId, "finalize_completed");
    useMeetingsStore.getState().upsertMeeting(result.meeting);
    const captured = `${formatDuration(totalSeconds * 1000)} captured · ${result.stored} transcript chunks`;
    if (neverBack.length > 0) toast.warning(neverCameBack(neverBack), `Nothing was captured from it after it was lost · ${captured}`);
    else toast.success("Meeting saved", captured);
    return { ok: true };
  } catch (failure) {
    void useMeetingsStore.getState().updateMeetingStatus(meetingId, "failed");
    logEndStep(meetingId, "finalize_failed", { err: cut(failure), is_timeout: failure instanceof TimeoutError });
    toast.error("Couldn't finalize meeting", errorMessage(failure));
    return { ok: false, message: errorMessage(failure) };
  }
}

/** Marks the meeting discarded; false (told in a toast) when refused, the page then stays. */
export async function discardStep(meetingId: string): Promise<boolean> {
  const { data, error } = await supabase.from("meetings").update({ status: "discarded" }).eq("id", meetingId).select("*").maybeSingle<Meeting>();
  if (error || !data) {
    toast.error("Couldn't discard recording", error?.message || "The meeting wasn't changed.");
    return false;
  }
  useMeetingsStore.getState().upsertMeeting(data);
  closeWriter(meetingId);
  toast.info("Recording discarded", "The paused meeting was removed.");
  return true;
}
