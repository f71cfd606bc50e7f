import { useCallback, useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { Loader2, Mic, Pause } from "lucide-react";
import { supabase } from "../core/backend/client";
import { errorMessage } from "../core/lib/errors";
import { isDesktopRuntime } from "../core/native/ipc";
import { followNative } from "../core/native/use-native-event";
import { toast } from "../core/toast/store";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { AttachDocumentsDialog, type DocumentPicks } from "../documents";
import { getAudioLevel, stopRecordingCommand } from "./bridge";
import { meterBars } from "./level-meter";
import { finishRecording } from "./finish";
import { useRecordLauncherStore } from "../shared/meetings/launcher-store";
import { getCurrentSessionMeetingId, useMeetingsStore } from "../shared/meetings/meetings-store";

export const AUDIO_LEVEL_POLL_MS = 250;
export const MINI_METER_BARS = 5;

const NEW_RECORDING_TITLE = "New recording";
const UNNAMED_RUNNING = "your current recording";

interface PendingChoice {
  meetingId: string;
  title: string;
  picks: DocumentPicks;
}

const failureText = (failure: unknown) => errorMessage(failure) || "Unknown error";

export function RecordLauncher() {
  const navigate = useNavigate();
  const isOpen = useRecordLauncherStore((s) => s.isOpen);
  const nonce = useRecordLauncherStore((s) => s.quickStartNonce);
  const [starting, setStarting] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [choice, setChoice] = useState<PendingChoice | null>(null);

  const startNew = useCallback(
    async (picks: DocumentPicks) => {
      setStarting(true);
      try {
        const title = useRecordLauncherStore.getState().defaultTitle ?? NEW_RECORDING_TITLE;
        let meeting;
        try {
          meeting = await useMeetingsStore.getState().createMeeting({ title });
        } catch (failure) {
          toast.error("Couldn't start recording", failureText(failure));
          return;
        }
        const ids = Object.keys(picks);
        if (ids.length > 0) {
          const answers = await Promise.allSettled(
            ids.map((id) => supabase.from("documents").update({ meeting_id: meeting.id, usage: picks[id] }).eq("id", id)),
          );
          const failed = answers.filter((a) => a.status === "rejected" || a.value.error).length;
          if (failed > 0) toast.warning("Some attachments didn't save", `${failed} of ${ids.length} couldn't be linked. The meeting is still recording.`);
        }
        useRecordLauncherStore.getState().close();
        navigate(`/meeting/${meeting.id}`);
      } finally {
        setStarting(false);
      }
    },
    [navigate],
  );

  const requestStart = useCallback(
    async (picks: DocumentPicks) => {
      const running = await getCurrentSessionMeetingId().catch(() => null);
      if (running) {
        const meeting = await useMeetingsStore
          .getState()
          .getMeeting(running)
          .catch(() => null);
        useRecordLauncherStore.getState().close();
        setChoice({ meetingId: running, title: meeting?.title?.trim() || UNNAMED_RUNNING, picks });
        return;
      }
      await startNew(picks);
    },
    [startNew],
  );

  // While mounted, quick starts are this launcher's to act on (the store drops them when none is).
  useEffect(() => useRecordLauncherStore.getState().attachLauncher(), []);
  useEffect(() => {
    if (useRecordLauncherStore.getState().takeQuickStart()) void requestStart({});
  }, [nonce, requestStart]);

  const stopAndRestart = async () => {
    if (!choice) return;
    setStopping(true);
    try {
      const stored =
        (
          await useMeetingsStore
            .getState()
            .getMeeting(choice.meetingId)
            .catch(() => null)
        )?.duration_seconds ?? 0;
      const stopped = await stopRecordingCommand();
      const stoppedAt = Date.now();
      const result = await finishRecording({ meetingId: choice.meetingId, durationSeconds: stored + stopped.duration_seconds, stoppedAt });
      useMeetingsStore.getState().upsertMeeting(result.meeting);
      const { picks } = choice;
      setChoice(null);
      setStopping(false);
      await startNew(picks);
    } catch (failure) {
      toast.error("Couldn't stop the current recording", failureText(failure));
    } finally {
      setStopping(false);
    }
  };

  return (
    <>
      <AttachDocumentsDialog
        open={isOpen}
        busy={starting}
        onOpenChange={(open) => {
          if (!open && !starting) useRecordLauncherStore.getState().close();
        }}
        onConfirm={(picks) => void requestStart(picks)}
      />
      <Dialog open={choice !== null} onOpenChange={(open) => !open && !stopping && setChoice(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>You're already recording</DialogTitle>
            <DialogDescription>Pendro records one meeting at a time. “{choice?.title}” is still in progress — what would you like to do?</DialogDescription>
          </DialogHeader>
          <div className="flex flex-col gap-2">
            <Button
              disabled={stopping}
              onClick={() => {
                const id = choice?.meetingId;
                setChoice(null);
                if (id) navigate(`/meeting/${id}`);
              }}
            >
              Go to the recording in progress
            </Button>
            <Button variant="outline" disabled={stopping} onClick={() => void stopAndRestart()}>
              {stopping && <Loader2 className="size-4 animate-spin" aria-hidden />}
              Stop it and start a new recording
            </Button>
            <Button variant="ghost" disabled={stopping} onClick={() => setChoice(null)}>
              Cancel
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}

export const miniMeterBars = (level: number) => meterBars(level, MINI_METER_BARS, 0.05, 95, 95);

function MiniLevelMeter({ level }: { level: number }) {
  return (
    <span className="flex h-4 items-end gap-0.5" aria-hidden data-level-meter>
      {miniMeterBars(level).map((bar, i) => (
        <span key={i} data-lit={bar.lit} className={`w-1 rounded-sm ${bar.lit ? "bg-white" : "bg-white/40"}`} style={{ height: `${bar.height}%` }} />
      ))}
    </span>
  );
}

function useRunningMeetingId(): string | null {
  const [running, setRunning] = useState<string | null>(null);
  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let gone = false;
    getCurrentSessionMeetingId().then(
      (id) => !gone && setRunning(id),
      () => !gone && setRunning(null),
    );
    const stop = followNative<{ active?: boolean; meeting_id?: string | null } | null>("session_state", ({ payload }) => {
      setRunning(payload?.active ? (payload.meeting_id ?? null) : null);
    });
    return () => {
      gone = true;
      stop();
    };
  }, []);
  return running;
}

function useAudioLevel(active: boolean): number {
  const [level, setLevel] = useState(0);
  useEffect(() => {
    if (!active) {
      setLevel(0);
      return;
    }
    let gone = false;
    // An unreadable level keeps the meter where it was.
    const poll = () =>
      getAudioLevel().then(
        (l) => !gone && typeof l === "number" && setLevel(l),
        () => undefined,
      );
    poll();
    const timer = setInterval(poll, AUDIO_LEVEL_POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, [active]);
  return level;
}

export function ReturnToRecordingButton() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const running = useRunningMeetingId();
  const level = useAudioLevel(running !== null);
  const meetings = useMeetingsStore((s) => s.meetings);
  if (pathname.startsWith("/meeting/")) return null;

  const recording = running ? meetings.find((m) => m.id === running && m.status === "recording") : undefined;
  const paused = recording ? undefined : meetings.find((m) => m.status === "paused");
  const meeting = recording ?? paused;
  if (!meeting) return null;
  const title = meeting.title ?? "";
  const place = "fixed bottom-4 right-4 z-40 flex max-w-xs items-center gap-3 rounded-full px-4 py-2 text-white shadow-lg";
  return recording ? (
    <button type="button" className={`${place} bg-red-600`} aria-label={`Return to recording: ${title}`} onClick={() => navigate(`/meeting/${meeting.id}`)}>
      <Mic className="size-4 shrink-0 animate-pulse" aria-hidden />
      <span className="flex min-w-0 flex-col text-left">
        <span className="text-xs opacity-80">Recording</span>
        <span className="truncate text-sm font-medium">{title}</span>
      </span>
      <MiniLevelMeter level={level} />
    </button>
  ) : (
    <button
      type="button"
      className={`${place} bg-amber-500`}
      aria-label={`Resume paused recording: ${title}`}
      onClick={() => navigate(`/meeting/${meeting.id}`)}
    >
      <Pause className="size-4 shrink-0" aria-hidden />
      <span className="flex min-w-0 flex-col text-left">
        <span className="text-xs opacity-80">Paused</span>
        <span className="truncate text-sm font-medium">{title}</span>
      </span>
    </button>
  );
}
