// The live page's capture lifecycle: the automatic start, pause, resume, end,
// discard and force end, the recording clock and the stuck counter. The steps
// themselves are plain functions (../capture-steps.ts); this hook orders them,
// keeps the phase and navigates. Flows outlive the page: their writes, toasts
// and navigations still happen once it has closed; only their phase changes
// are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { isDesktopRuntime } from "../../core/native/ipc";
import { reportError } from "../../core/crash/reporting";
import { toast } from "../../core/toast/store";
import { withTimeout } from "../../core/lib/timeout";
import { useCreditsStore } from "../../shared/plans/credits-store";
import { holdFromReaping, useMeetingsStore, type Meeting } from "../../shared/meetings/meetings-store";
import {
  discardIfEmpty,
  discardStep,
  finishForEnd,
  logEndStep,
  markPausedAgain,
  markResumed,
  pauseStep,
  startCaptureStep,
  stopAbandonedStart,
  stopForEnd,
} from "../capture-steps";
import type { CapturePhase } from "./Parts";

export { AEC_KEY, FINALIZE_TIMEOUT_MS, STOP_REQUEST_TIMEOUT_MS } from "../capture-steps";
export const CLOCK_TICK_MS = 250;
export const STUCK_TICK_MS = 1_000;
export const FORCE_END_AFTER_SECONDS = 30;
/** How long End waits for a start still under way before it stops whatever runs. */
export const START_WAIT_MS = 15_000;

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
  const row = useCallback(() => useMeetingsStore.getState().meetings.find((m) => m.id === meetingId), [meetingId]);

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
      const run = (async () => {
        const outcome = await startCaptureStep(given);
        if (outcome.kind === "failed") {
          // Once End has begun, the phase is End's.
          if (endWait.current === "none") setPhase({ kind: "error", message: outcome.message, retry: "start" });
          guard.current = null;
          return false;
        }
        // End gave up waiting for this start and moved on: what it started must not run on.
        if (endWait.current === "gave-up") {
          stopAbandonedStart();
          return false;
        }
        // End is waiting for this start; it stops the capture next.
        if (endWait.current === "waiting") return true;
        const { started } = outcome;
        setPhase({
          kind: "recording",
          startedAt: started.started_at_unix_ms || Date.now(),
          systemAudio: started.system_audio,
          channels: started.channels === 2 ? 2 : 1,
          baselineMs: (given.duration_seconds ?? 0) * 1000,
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
      setPhase({ kind: "pausing" });
      const outcome = await pauseStep(meetingId, current.duration_seconds ?? 0);
      if (outcome.kind === "failed") return setPhase({ kind: "error", message: outcome.message });
      guard.current = null;
      setPhase({ kind: "paused" });
    })().finally(release);
  }, [meetingId, row, setPhase]);

  const resume = useCallback(() => {
    void (async () => {
      const resumed = await markResumed(meetingId);
      if (!resumed) return;
      guard.current = meetingId;
      const ok = await startCapture(resumed);
      // An End that came meanwhile decides the meeting's status now.
      if (ok || ending.current) return;
      await markPausedAgain(meetingId);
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
      const stop = await stopForEnd(meetingId, fromPaused);
      if (stop.kind === "failed") {
        setPhase({ kind: "error", message: stop.message });
        ending.current = false;
        return;
      }
      if (stop.kind === "nothing-ran" && (await discardIfEmpty(meetingId, liveLineCount()))) {
        navigate("/");
        return;
      }
      if (!row()) {
        logEndStep(meetingId, "meeting_missing_after_stop");
        setPhase({ kind: "error", message: "Lost meeting context after stop." });
        ending.current = false;
        return;
      }
      const [stretch, stoppedAt] = stop.kind === "stopped" ? [stop.stretchSeconds, stop.stoppedAt] : [0, null];
      setPhase({ kind: "finalizing", progress: { phase: "marking" } });
      const finished = await finishForEnd({
        meetingId,
        totalSeconds: before + stretch,
        stoppedAt,
        liveLines: liveLineCount(),
        onProgress: (progress) => setPhase({ kind: "finalizing", progress }),
      });
      // The route shows the review in place: one entry for the meeting, so Back leaves it at once.
      if (finished.ok) navigate(`/meeting/${meetingId}`, { replace: true });
      else setPhase({ kind: "error", message: finished.message });
      ending.current = false;
      void useCreditsStore.getState().load();
    })().finally(release);
  }, [liveLineCount, meetingId, navigate, row, setPhase]);

  const discard = useCallback(() => {
    void (async () => {
      // A refused discard keeps the page: the meeting is still there.
      if (await discardStep(meetingId)) navigate("/");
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
  }, [meetingId, navigate, row, stuckSeconds]);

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
