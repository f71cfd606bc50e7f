// The live page's capture lifecycle: the automatic start, pause, resume, end,
// discard and force end, the recording clock and the stuck counter. Flows
// outlive the page: their writes, toasts and navigations still happen once it
// has closed; only their phase changes are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { supabase } from "../../core/backend/client";
import { isDesktopRuntime } from "../../core/native/ipc";
import { getCurrentSessionMeetingId, osPlatform } from "../../core/native/desktop";
import { toast } from "../../core/toast/store";
import { reportError } from "../../core/crash/reporting";
import { errorMessage } from "../../core/lib/errors";
import { formatDuration } from "../../core/lib/format";
import { TimeoutError, withTimeout } from "../../core/lib/timeout";
import { useCreditsStore } from "../../settings";
import { holdFromReaping, useMeetingsStore, type Meeting } from "../../shared/meetings/meetings-store";
import {
  buildKeywordHints,
  countTranscripts,
  fetchTranscriptionKey,
  openMicPrivacySettings,
  probeMic,
  startRecordingCommand,
  stopViaControlServer,
} from "../bridge";
import { finishRecording } from "../finish";
import { lostSourcesOf, neverCameBack, useCaptureDevicesStore } from "../capture-devices";
import { TRANSCRIPT_END_LIMIT_MS, captureOf, captureStarted, closeWriter, openTranscriptWriter, transcriptWriter, useTranscriptWriterStore } from "../transcript-writer";
import type { CapturePhase } from "./parts";

export const STOP_REQUEST_TIMEOUT_MS = 8_000;
export const FINALIZE_TIMEOUT_MS = 30_000;
export const CLOCK_TICK_MS = 250;
export const STUCK_TICK_MS = 1_000;
export const FORCE_END_AFTER_SECONDS = 30;
/** How long End waits for a start still under way before it stops whatever runs. */
export const START_WAIT_MS = 15_000;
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

async function signedInUserId(): Promise<string | null> {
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

function logEndStep(meetingId: string, step: string, extra: Record<string, unknown> = {}): void {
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

type EndWait = "none" | "waiting" | "gave-up";

export interface Capture {
  phase: CapturePhase;
  elapsedMs: number;
  stuckSeconds: number;
  pause(): void;
  resume(): void;
  end(): void;
  discard(): void;
  forceEnd(): void;
  dismissError(): void;
  /** Starts the capture again after a failed start. */
  retryStart(): void;
}

export function useCapture(meetingId: string, meeting: Meeting | undefined, liveLineCount: () => number): Capture {
  const navigate = useNavigate();
  const [phase, setPhaseState] = useState<CapturePhase>({ kind: "idle" });
  const phaseRef = useRef<CapturePhase>(phase);
  const [elapsedMs, setElapsed] = useState(0);
  const [stuckSeconds, setStuck] = useState(0);
  const open = useRef(true);
  const guard = useRef<string | null>(null);
  const starting = useRef<Promise<boolean> | null>(null);
  const endWait = useRef<EndWait>("none");
  const ending = useRef(false);

  const setPhase = useCallback((next: CapturePhase) => {
    if (!open.current) return;
    phaseRef.current = next;
    setPhaseState(next);
  }, []);
  const row = () => useMeetingsStore.getState().meetings.find((m) => m.id === meetingId);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const startCapture = useCallback(
    (given: Meeting): Promise<boolean> => {
      if (!isDesktopRuntime()) return Promise.resolve(false);
      setPhase({ kind: "starting" });
      endWait.current = "none";
      // Once End has begun, the phase is End's.
      const failed = (message: string) => {
        if (endWait.current === "none") setPhase({ kind: "error", message, retry: "start" });
        guard.current = null;
        return false;
      };
      const fail = (title: string, description: string, message: string) => {
        toast.error(title, description);
        return failed(message);
      };
      const run = (async () => {
        const baselineMs = (given.duration_seconds ?? 0) * 1000;
        // Listening before the shell can speak: finals wait in the writer until their index is known.
        await openTranscriptWriter(given.id);
        try {
          if ((await osPlatform()) === "macos") {
            const mic = await probeMic();
            if (mic === "denied" || (mic as string) === "restricted") {
              toast.error(
                "Microphone access is off",
                "Pendro can't record without it. Opening System Settings → Privacy & Security → Microphone — enable Pendro, then start the recording again.",
              );
              void openMicPrivacySettings();
              return failed("Microphone permission denied");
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
          return fail("Couldn't start recording", `Live transcription unavailable: ${message}`, message);
        }
        const hints = userId ? await buildKeywordHints(userId, given.id) : [];
        const privacy = await privacyMode(userId);
        let started;
        try {
          started = await startRecordingCommand(given.id, key, hints, privacy, echoCancellation());
        } catch (failure) {
          const message = errorMessage(failure);
          return fail("Couldn't start recording", message, message);
        }
        captureStarted(given.id);
        // End gave up waiting for this start and moved on: what it started must not run on.
        if (endWait.current === "gave-up") {
          void stopViaControlServer().catch((failure: unknown) => console.warn("stopping a start answered after End failed", failure));
          return false;
        }
        // End is waiting for this start; it stops the capture next.
        if (endWait.current === "waiting") return true;
        setPhase({
          kind: "recording",
          startedAt: started.started_at_unix_ms || Date.now(),
          systemAudio: started.system_audio,
          channels: started.channels === 2 ? 2 : 1,
          baselineMs,
        });
        if (!started.system_audio) toast.warning("System audio unavailable", "Capturing your mic only. Other participants in calls won't be transcribed.");
        return true;
      })();
      starting.current = run;
      void run.finally(() => {
        if (starting.current === run) starting.current = null;
      });
      return run;
    },
    [setPhase],
  );

  // The automatic start, once per meeting per page.
  const rowId = meeting?.id;
  useEffect(() => {
    if (guard.current === meetingId) return;
    let cancelled = false;
    void (async () => {
      const found = useMeetingsStore.getState().meetings.find((m) => m.id === meetingId) ?? (await useMeetingsStore.getState().getMeeting(meetingId));
      if (cancelled || !found || !isDesktopRuntime() || guard.current === meetingId) return;
      if (found.status === "paused") setPhase({ kind: "paused" });
      else if (found.status === "recording") {
        guard.current = meetingId;
        void startCapture(found);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [meetingId, rowId, setPhase, startCapture]);

  const pause = useCallback(() => {
    const current = row();
    if (phaseRef.current.kind !== "recording" || !current) return;
    const release = holdFromReaping(meetingId);
    void (async () => {
      const before = current.duration_seconds ?? 0;
      setPhase({ kind: "pausing" });
      let stretch = 0;
      let stoppedAt: number | null = null;
      try {
        stretch = (await withTimeout(stopOwnSession(meetingId), STOP_REQUEST_TIMEOUT_MS, "pauseRecording http")).duration_seconds;
        stoppedAt = Date.now();
      } catch (failure) {
        const message = errorMessage(failure);
        if (!message.includes(NO_SESSION)) {
          toast.error("Couldn't pause", message);
          setPhase({ kind: "error", message });
          return;
        }
      }
      // The stopped session's last lines belong before the stored "paused".
      if (stoppedAt !== null) await transcriptWriter(meetingId)?.transcriptEnded(stoppedAt + TRANSCRIPT_END_LIMIT_MS - Date.now());
      const { data, error } = await supabase
        .from("meetings")
        .update({ status: "paused", duration_seconds: rounded(before + stretch) })
        .eq("id", meetingId)
        .select("*")
        .maybeSingle<Meeting>();
      if (error || !data) {
        const message = error?.message || "Couldn't save the paused recording.";
        toast.error("Couldn't pause", message);
        setPhase({ kind: "error", message });
        return;
      }
      useMeetingsStore.getState().upsertMeeting(data);
      guard.current = null;
      toast.success("Recording paused", "Resume anytime to pick up where you left off.");
      setPhase({ kind: "paused" });
    })().finally(release);
  }, [meetingId, setPhase]);

  const resume = useCallback(() => {
    void (async () => {
      const { data, error } = await supabase
        .from("meetings")
        .update({ status: "recording", recording_started_at: new Date().toISOString() })
        .eq("id", meetingId)
        .select("*")
        .maybeSingle<Meeting>();
      if (error || !data) {
        toast.error("Couldn't resume", error?.message || "Please try again.");
        return;
      }
      useMeetingsStore.getState().upsertMeeting(data);
      guard.current = meetingId;
      const ok = await startCapture(data);
      // An End that came meanwhile decides the meeting's status now.
      if (ok || ending.current) return;
      const back = await supabase.from("meetings").update({ status: "paused" }).eq("id", meetingId).select("*").maybeSingle<Meeting>();
      if (back.data) useMeetingsStore.getState().upsertMeeting(back.data);
      guard.current = null;
      setPhase({ kind: "paused" });
    })();
  }, [meetingId, setPhase, startCapture]);

  const end = useCallback(() => {
    const kind = phaseRef.current.kind;
    if (kind === "stopping" || kind === "finalizing" || kind === "pausing") return;
    ending.current = true;
    const release = holdFromReaping(meetingId);
    void (async () => {
      const fromPaused = kind === "paused";
      setPhase({ kind: "stopping" });
      logEndStep(meetingId, "started", { from_paused: fromPaused });
      const pendingStart = starting.current;
      if (pendingStart) {
        endWait.current = "waiting";
        await withTimeout(pendingStart, START_WAIT_MS, "startRecording").catch(() => undefined);
      }
      endWait.current = "gave-up";
      const before = row()?.duration_seconds ?? 0;
      let stretch = 0;
      let stoppedAt: number | null = null;
      if (!fromPaused) {
        logEndStep(meetingId, "stop_invoke_started");
        try {
          const stopped = await withTimeout(stopOwnSession(meetingId), STOP_REQUEST_TIMEOUT_MS, "stopRecording http");
          stoppedAt = Date.now();
          logEndStep(meetingId, "stop_invoke_returned", { duration_seconds: stopped.duration_seconds, transport: "http" });
          stretch = stopped.duration_seconds;
        } catch (failure) {
          const message = errorMessage(failure);
          logEndStep(meetingId, "stop_invoke_failed", { err: cut(failure), is_timeout: failure instanceof TimeoutError, transport: "http" });
          if (!message.includes(NO_SESSION)) {
            void useMeetingsStore.getState().updateMeetingStatus(meetingId, "failed");
            toast.error("Couldn't stop recording", message);
            setPhase({ kind: "error", message });
            ending.current = false;
            return;
          }
          // No capture ran now; a meeting with lines is still finished, only an empty one is discarded.
          const counted = liveLineCount() > 0 ? 1 : await countTranscripts(meetingId);
          if (counted === 0 && row()) {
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
            navigate("/");
            return;
          }
        }
      }
      if (!row()) {
        logEndStep(meetingId, "meeting_missing_after_stop");
        setPhase({ kind: "error", message: "Lost meeting context after stop." });
        ending.current = false;
        return;
      }
      const total = before + stretch;
      // A source the shell was still reopening when End came stayed gone.
      const neverBack = lostSourcesOf(useCaptureDevicesStore.getState(), meetingId);
      setPhase({ kind: "finalizing", progress: { phase: "marking" } });
      const capture = captureOf(useTranscriptWriterStore.getState(), meetingId);
      if (capture.transcriptionDropped)
        toast.warning("Transcript may be incomplete", "The live transcription connection dropped during the meeting. Some words weren't captured.");
      logEndStep(meetingId, "finalize_started", { live_chunks: liveLineCount(), ws_errored: capture.transcriptionDropped });
      try {
        const result = await withTimeout(
          finishRecording({
            meetingId,
            durationSeconds: total,
            stoppedAt,
            onProgress: (progress) => {
              logEndStep(meetingId, `finalize_${progress.phase}`);
              setPhase({ kind: "finalizing", progress });
            },
          }),
          // The wait for the transcript's end has its own limit.
          FINALIZE_TIMEOUT_MS + TRANSCRIPT_END_LIMIT_MS,
          "finalizeRecording",
        );
        logEndStep(meetingId, "finalize_completed");
        useMeetingsStore.getState().upsertMeeting(result.meeting);
        const captured = `${formatDuration(total * 1000)} captured · ${result.stored} transcript chunks`;
        if (neverBack.length > 0) toast.warning(neverCameBack(neverBack), `Nothing was captured from it after it was lost · ${captured}`);
        else toast.success("Meeting saved", captured);
        // The route shows the review in place: one entry for the meeting, so Back leaves it at once.
        navigate(`/meeting/${meetingId}`, { replace: true });
      } catch (failure) {
        void useMeetingsStore.getState().updateMeetingStatus(meetingId, "failed");
        logEndStep(meetingId, "finalize_failed", { err: cut(failure), is_timeout: failure instanceof TimeoutError });
        toast.error("Couldn't finalize meeting", errorMessage(failure));
        setPhase({ kind: "error", message: errorMessage(failure) });
      }
      ending.current = false;
      void useCreditsStore.getState().load();
    })().finally(release);
  }, [liveLineCount, meetingId, navigate, setPhase]);

  const discard = useCallback(() => {
    void (async () => {
      // A refused discard keeps the page: the meeting is still there.
      const { data, error } = await supabase.from("meetings").update({ status: "discarded" }).eq("id", meetingId).select("*").maybeSingle<Meeting>();
      if (error || !data) {
        toast.error("Couldn't discard recording", error?.message || "The meeting wasn't changed.");
        return;
      }
      useMeetingsStore.getState().upsertMeeting(data);
      closeWriter(meetingId);
      toast.info("Recording discarded", "The paused meeting was removed.");
      navigate("/");
    })();
  }, [meetingId, navigate]);

  const forceEnd = useCallback(() => {
    reportError(
      "renderer.manual",
      "end_recording.force_ended",
      { flow: "end_recording", step: "force_ended", stuck_seconds: stuckSeconds, phase: phaseRef.current.kind },
      { level: "error", ...(row() ? { meeting_id: meetingId } : {}) },
    );
    void useMeetingsStore.getState().updateMeetingStatus(meetingId, "failed");
    toast.warning("Save force-ended", "We bailed out of a stuck save. Whatever transcripts already arrived are kept on the meeting.");
    navigate("/");
  }, [meetingId, navigate, stuckSeconds]);

  const dismissError = useCallback(() => setPhase({ kind: "idle" }), [setPhase]);
  const retryStart = useCallback(() => {
    const current = useMeetingsStore.getState().meetings.find((m) => m.id === meetingId);
    if (phaseRef.current.kind !== "error" || current?.status !== "recording") return;
    guard.current = meetingId;
    void startCapture(current);
  }, [meetingId, startCapture]);

  // The clock: running while recording, the stored duration while paused, frozen otherwise.
  const storedDuration = meeting?.duration_seconds ?? 0;
  useEffect(() => {
    if (phase.kind === "paused") {
      setElapsed(storedDuration * 1000);
      return;
    }
    if (phase.kind !== "recording") return;
    const { baselineMs, startedAt } = phase;
    const tick = () => setElapsed(baselineMs + (Date.now() - startedAt));
    tick();
    const timer = setInterval(tick, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [phase, storedDuration]);

  // The stuck counter: seconds in the current "stopping" or "finalizing", restarted when one gives way to the other.
  const stuckKind = phase.kind === "stopping" || phase.kind === "finalizing" ? phase.kind : null;
  useEffect(() => {
    setStuck(0);
    if (!stuckKind) return;
    const since = Date.now();
    const timer = setInterval(() => setStuck(Math.floor((Date.now() - since) / 1000)), STUCK_TICK_MS);
    return () => clearInterval(timer);
  }, [stuckKind]);

  return { phase, elapsedMs, stuckSeconds, pause, resume, end, discard, forceEnd, dismissError, retryStart };
}
