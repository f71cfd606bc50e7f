// The page of a meeting being recorded: the capture's controls and status, the
// live transcript and the notes.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowLeft, Loader2, Lock, Mic, Pause } from "lucide-react";
import { Badge, Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, LogoMark } from "../../core/ui";
import { cn } from "../../core/lib/cn";
import { formatDuration } from "../../core/lib/format";
import { isDesktopRuntime } from "../../core/native/ipc";
import { useNativeEvent } from "../../core/native/use-native-event";
import { setActiveMeetingContext } from "../../core/crash/reporting";
import { toast } from "../../core/toast/store";
import { MeetingTourAutostart } from "../../core/tour/MeetingTourAutostart";
import { supabase } from "../../core/backend/client";
import { useMeetingsStore, type Meeting } from "../../shared/meetings/meetings-store";
import { ownerNameOf } from "../../shared/meetings/transcript-lines";
import { useAuthStore } from "../../core/auth/store";
import { AccountTagPicker } from "../../brain";
import { captureOf, useTranscriptWriterStore } from "../transcript-writer";
import { LOST_NOTICE, RESTORED_LINE, lostSourcesOf, nowFromLine, useCaptureDevicesStore } from "../capture-devices";
import { isRecord } from "../../core/lib/is-record";
import { useItemPageArrival } from "../../core/lib/page-arrival";
import { FORCE_END_AFTER_SECONDS, useCapture } from "./use-capture";
import { useLiveTranscript } from "./transcript";
import { useMeetingNotes } from "./notes";
import { CopilotCard, useCopilot, watchCopilotOwnership, type CopilotMode } from "../copilot";
import { ChatBubble, LiveAskForm, useLiveAssistantChat } from "../assistant";
import { MeetingDocumentsPanel } from "../MeetingDocumentsPanel";
import { useMeetingDocuments } from "../meeting-documents";
import {
  CaptureErrorBanner,
  CaptureLevelMeter,
  CaptureSourceLostBanner,
  DesktopOnlyBanner,
  FinalizeProgressBar,
  LiveLinesLog,
  LiveTranscript,
  TranscriptionStatusBadge,
  captureHeading,
  type CapturePhase,
} from "./Parts";

const NOTES_PLACEHOLDER =
  "Jot anything you want to remember from this conversation. The AI summary at the end will weave this in alongside what was actually said.";

/** Tags the meeting's row with an account (null untags); a refusal is toasted, never thrown at the picker. */
async function tagMeeting(meetingId: string, accountId: string | null): Promise<void> {
  const { data, error } = await supabase.from("meetings").update({ account_id: accountId }).eq("id", meetingId).select("*").maybeSingle<Meeting>();
  if (error || !data) toast.error("Couldn't tag account", error?.message || "Meeting not found");
  else useMeetingsStore.getState().upsertMeeting(data);
}

/** The microphone level while recording, from the shell's level events. */
function LiveLevelMeter() {
  const [level, setLevel] = useState(0);
  useNativeEvent<number>("audio_level", ({ payload }) => setLevel(typeof payload === "number" ? payload : 0));
  return <CaptureLevelMeter level={level} />;
}

function AudioSourceBadge({ phase, silent }: { phase: Extract<CapturePhase, { kind: "recording" }>; silent: boolean }) {
  if (silent)
    return (
      <Badge
        variant="warning"
        title="System audio is on but no call audio is coming through — only your mic is being captured, so the other side won't be separated. Check your output device or that participants aren't muted, then re-record."
      >
        No call audio
      </Badge>
    );
  return phase.systemAudio ? (
    <Badge variant="outline" title="Capturing both your mic and system audio (the other side of calls).">
      Mic + system
    </Badge>
  ) : (
    <Badge variant="outline" title="Capturing mic only. System audio (call participants) couldn't be opened.">
      Mic only
    </Badge>
  );
}

function StatusIcon({ phase }: { phase: CapturePhase }) {
  if (phase.kind === "starting") return <Loader2 className="size-4 animate-spin text-muted-foreground" aria-hidden />;
  if (phase.kind === "recording") return <span className="size-2.5 animate-pulse rounded-full bg-destructive" aria-hidden />;
  if (phase.kind === "paused") return <Pause className="size-4 text-amber-400" aria-hidden />;
  return <Mic className="size-4 text-muted-foreground" aria-hidden />;
}

/** Whether the pop-out owns this meeting's co-pilot, by the watch that runs while recording; not owned without one. */
function usePopoutOwnership(meetingId: string, watching: boolean): boolean {
  const [owned, setOwned] = useState(false);
  useEffect(() => {
    if (!watching) return;
    const stop = watchCopilotOwnership(meetingId, setOwned);
    return () => {
      stop();
      setOwned(false);
    };
  }, [meetingId, watching]);
  return watching && owned;
}

export function LiveRecordingPage({ meetingId }: { meetingId: string }) {
  const navigate = useNavigate();
  const meeting = useMeetingsStore((s) => s.meetings.find((m) => m.id === meetingId));
  const known = meeting !== undefined;
  const transcript = useLiveTranscript(meetingId, known);
  const ownName = ownerNameOf(useAuthStore((s) => s.profile?.fullName));
  const lineCount = useRef(0);
  lineCount.current = transcript.lines.length;
  const liveLineCount = useCallback(() => lineCount.current, []);
  const capture = useCapture(meetingId, meeting, liveLineCount);
  const partial = useRef("");
  partial.current = transcript.partial;
  const tailText = useCallback(() => partial.current, []);
  const meetingDocs = useMeetingDocuments(meetingId, "docs");
  const { phase } = capture;
  const systemAudioSilent = useTranscriptWriterStore((s) => captureOf(s, meetingId).systemAudioSilent);
  const lostSources = useCaptureDevicesStore((s) => lostSourcesOf(s, meetingId));
  const [notes, setNotes] = useMeetingNotes(meetingId);
  const [sheetOpen, setSheetOpen] = useState(false);
  const desktop = isDesktopRuntime();
  const title = meeting ? meeting.title || "Untitled meeting" : null;
  const headingRef = useRef<HTMLHeadingElement>(null);
  useItemPageArrival(title, headingRef, known);

  useEffect(() => {
    setActiveMeetingContext(meetingId);
    return () => setActiveMeetingContext(null);
  }, [meetingId]);

  const recording = phase.kind === "recording";
  const popoutOwns = usePopoutOwnership(meetingId, recording);
  const copilotMode: CopilotMode = recording ? (popoutOwns ? "mirror" : "own") : "off";
  const { copilot, busy: copilotBusy } = useCopilot(meetingId, copilotMode, transcript.lines.length);
  const chat = useLiveAssistantChat(meetingId);
  useNativeEvent<unknown>("system_audio_silent", () => {
    if (recording)
      toast.warning(
        "Not hearing the other side",
        "System audio is on but no call audio is coming through — only your mic is being captured. Check your output device, or that the other participants aren't muted.",
      );
  });

  useNativeEvent<unknown>("capture_device_restored", ({ payload }) => {
    if (!isRecord(payload) || payload.meeting_id !== meetingId) return;
    if (payload.source !== "microphone" && payload.source !== "system") return;
    // A reopen or a move to the new default device names where the sound comes from now.
    const device = typeof payload.device === "string" && payload.device !== "" ? payload.device : null;
    toast.success(device ? nowFromLine(payload.source, device) : RESTORED_LINE[payload.source]);
  });

  if (!meeting)
    return (
      <div className="flex h-screen items-center justify-center gap-2 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" aria-hidden /> Loading meeting…
      </div>
    );

  const { heading, subheading } = captureHeading(phase, transcript.status);
  const busyEnding = phase.kind === "stopping" || phase.kind === "finalizing" || phase.kind === "pausing";
  const endLabel = phase.kind === "stopping" ? "Saving…" : phase.kind === "finalizing" ? "Finalizing…" : "End & summarize";
  const endSpinner = phase.kind === "stopping" || phase.kind === "finalizing";

  return (
    <div className="flex h-screen flex-col bg-background" data-testid="live-recording" data-phase={phase.kind}>
      <header className="flex items-center gap-3 border-b border-border px-6 py-3">
        <Button variant="ghost" size="sm" onClick={() => navigate("/")}>
          <ArrowLeft aria-hidden /> Dashboard
        </Button>
        <LogoMark size={24} />
        <h1
          ref={headingRef}
          tabIndex={-1}
          className="min-w-0 truncate rounded-sm text-base font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {title}
        </h1>
        {meeting.kind === "solo" && (
          <Badge variant="secondary" title="Solo voice memo — tasks and reminders are auto-added on stop.">
            Solo
          </Badge>
        )}
        <div className="ml-auto flex items-center gap-2">
          {phase.kind === "recording" && <AudioSourceBadge phase={phase} silent={systemAudioSilent} />}
          {/* Always there, so each change of the connection is heard. */}
          <span role="status" className="flex">
            {phase.kind === "recording" && <TranscriptionStatusBadge status={transcript.status} />}
          </span>
          {phase.kind === "paused" && (
            <Badge variant="warning" title="Capture is paused. Resume to keep recording, or end to summarize what you have.">
              Paused
            </Badge>
          )}
          <Badge variant="outline">
            <Lock className="size-3" aria-hidden /> Encrypted
          </Badge>
          <span className="flex items-center gap-1.5 font-mono text-sm tabular-nums" data-testid="clock">
            <span
              className={cn(
                "size-2 rounded-full",
                phase.kind === "recording" ? "animate-pulse bg-destructive" : phase.kind === "paused" ? "bg-amber-400" : "bg-pendro-sage-dim",
              )}
              aria-hidden
            />
            {formatDuration(capture.elapsedMs)}
          </span>
        </div>
      </header>

      {!desktop && <DesktopOnlyBanner />}
      <div role="status" aria-label="Recording devices">
        {(phase.kind === "recording" || phase.kind === "stopping") &&
          lostSources.map((source) => <CaptureSourceLostBanner key={source} text={LOST_NOTICE[source]} />)}
      </div>
      {phase.kind === "error" && (
        <CaptureErrorBanner message={phase.message} onDismiss={capture.dismissError} onRetry={phase.retry === "start" ? capture.retryStart : undefined} />
      )}

      <main className="grid min-h-0 flex-1 grid-cols-[1.4fr_1fr] gap-4 p-6">
        {/* The sheet's dialog hides the page from a reader while it is open: it holds the log then. */}
        {!sheetOpen && <LiveLinesLog lines={transcript.lines} ownerName={ownName} />}
        <section className="flex min-h-0 flex-col gap-3">
          <div data-tour="meeting-capture-status" className="flex items-center gap-3 rounded-lg border border-border bg-pendro-surface px-4 py-3">
            <StatusIcon phase={phase} />
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium" data-testid="capture-heading">
                {heading}
              </p>
              <p className="text-xs text-muted-foreground">{subheading}</p>
            </div>
            <AccountTagPicker accountId={meeting.account_id} onChange={(accountId) => tagMeeting(meetingId, accountId)} />
            {phase.kind === "recording" && <LiveLevelMeter />}
          </div>
          <textarea
            data-tour="meeting-notes"
            aria-label="Notes"
            spellCheck
            className="min-h-0 flex-1 resize-none rounded-lg border border-border bg-pendro-surface p-4 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            placeholder={NOTES_PLACEHOLDER}
            value={notes}
            onChange={(e) => setNotes(e.target.value)}
          />
          <div data-tour="meeting-docs" className="flex max-h-[55%] min-h-0 flex-col">
            <MeetingDocumentsPanel docs={meetingDocs.docs} meetingId={meetingId} onAttached={meetingDocs.onAttached} getTailText={tailText} />
          </div>
          {phase.kind === "finalizing" && <FinalizeProgressBar progress={phase.progress} />}
        </section>

        <aside data-tour="meeting-assistant" className="flex min-h-0 flex-col gap-3 rounded-lg border border-border bg-pendro-surface p-4">
          <div>
            <h2 className="text-sm font-semibold">Live assistant</h2>
            <p className="text-xs text-muted-foreground">Grounded in the live transcript</p>
          </div>
          <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto" data-testid="live-assistant">
            <CopilotCard copilot={copilot} busy={copilotBusy} recording={recording} hasChat={chat.messages.length > 0} onAsk={chat.ask} />
            {chat.messages.map((message, i) => (
              <ChatBubble key={i} message={message} />
            ))}
          </div>
          <div className="flex flex-col gap-1">
            <LiveAskForm chat={chat} tour="meeting-ask" />
            <p className="text-xs text-muted-foreground">
              {recording ? "Sees everything captured so far in this meeting." : "Sees the full transcript of this meeting."}
            </p>
          </div>
        </aside>
      </main>

      <footer className="flex items-center gap-3 border-t border-border px-6 py-3">
        <Button variant="ghost" size="sm" onClick={() => setSheetOpen(true)}>
          View transcript{transcript.lines.length > 0 ? ` (${transcript.lines.length})` : ""}
        </Button>
        <div className="mx-auto flex items-center gap-2">
          {phase.kind === "paused" ? (
            <>
              <Button variant="secondary" onClick={capture.resume}>
                Resume
              </Button>
              <Button data-tour="meeting-end" onClick={capture.end}>
                End &amp; summarize
              </Button>
              <Button variant="ghost" onClick={capture.discard}>
                Discard
              </Button>
            </>
          ) : (
            <>
              {(phase.kind === "recording" || phase.kind === "pausing") && (
                <Button variant="secondary" onClick={capture.pause} disabled={phase.kind === "pausing"}>
                  {phase.kind === "pausing" ? (
                    <>
                      <Loader2 className="animate-spin" aria-hidden /> Pausing…
                    </>
                  ) : (
                    "Pause"
                  )}
                </Button>
              )}
              <Button data-tour="meeting-end" onClick={capture.end} disabled={busyEnding}>
                {endSpinner && <Loader2 className="animate-spin" aria-hidden />}
                {endLabel}
              </Button>
            </>
          )}
          {capture.stuckSeconds >= FORCE_END_AFTER_SECONDS && (
            <Button variant="destructive" onClick={capture.forceEnd}>
              Force end
            </Button>
          )}
        </div>
      </footer>

      <Dialog open={sheetOpen} onOpenChange={setSheetOpen}>
        <DialogContent side="right" className="flex flex-col">
          <DialogHeader>
            <DialogTitle>Live transcript</DialogTitle>
            <DialogDescription>Captured in the background while you take notes. The full transcript is saved with the meeting on stop.</DialogDescription>
          </DialogHeader>
          <LiveLinesLog lines={transcript.lines} ownerName={ownName} />
          <LiveTranscript
            lines={transcript.lines}
            ownerName={ownName}
            revision={transcript.revision}
            partial={transcript.partial}
            recording={recording}
            starting={phase.kind === "starting"}
          />
        </DialogContent>
      </Dialog>
      <MeetingTourAutostart />
    </div>
  );
}
