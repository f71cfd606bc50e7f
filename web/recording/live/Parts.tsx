// The live page's smaller pieces: the transcription badge, the level meter,
// the transcript list, the finalize bar and the two banners.
import { memo, useEffect, useRef, type UIEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Loader2, TriangleAlert } from "lucide-react";
import { Badge, Progress } from "../../core/ui";
import { useRecycledRows } from "../../core/ui/recycled-rows";
import { cn } from "../../core/lib/cn";
import { DESKTOP_DEV_HINT } from "../../core/native/desktop";
import { sideOfSegment, speakerOf, type LineSide, type TranscriptSegment } from "../../shared/meetings/transcript-lines";
import type { FinalizeProgress } from "../bridge";

export type CapturePhase =
  | { kind: "idle" }
  | { kind: "starting" }
  | { kind: "recording"; startedAt: number; systemAudio: boolean; channels: 1 | 2; baselineMs: number }
  | { kind: "pausing" }
  | { kind: "paused" }
  | { kind: "stopping" }
  | { kind: "finalizing"; progress: FinalizeProgress }
  | { kind: "error"; message: string; retry?: "start" };

/** "retrying": the quick reconnects are spent and the shell keeps trying, holding the audio meanwhile. */
export type TranscriptionStatus = "connecting" | "connected" | "streaming" | "retrying" | "error";

const STATUS_LOOK: Record<TranscriptionStatus, { label: string; variant: "outline" | "success" | "danger"; dot: string; tooltip: string }> = {
  connecting: { label: "Connecting…", variant: "outline", dot: "bg-pendro-sage-dim", tooltip: "Establishing WebSocket to transcription provider" },
  connected: {
    label: "Connected · waiting for speech",
    variant: "outline",
    dot: "bg-pendro-spring/50",
    tooltip: "WebSocket open. Words will appear once we detect speech in the mic.",
  },
  streaming: { label: "Streaming live", variant: "success", dot: "bg-pendro-spring animate-pulse", tooltip: "Receiving live transcripts from the provider." },
  retrying: {
    label: "Disconnected · retrying…",
    variant: "danger",
    dot: "bg-destructive animate-pulse",
    tooltip: "Live transcription dropped. Pendro keeps reconnecting and holds what you say meanwhile, to transcribe it once the connection is back.",
  },
  error: {
    label: "Disconnected",
    variant: "danger",
    dot: "bg-destructive",
    tooltip: "Live transcription dropped. Words spoken while disconnected won't be captured (no audio file fallback).",
  },
};

export function TranscriptionStatusBadge({ status }: { status: TranscriptionStatus }) {
  const look = STATUS_LOOK[status];
  return (
    <Badge variant={look.variant} title={look.tooltip} data-status={status}>
      <span className={cn("size-1.5 rounded-full", look.dot)} aria-hidden />
      {look.label}
    </Badge>
  );
}

/** Ten bars for a level: lit ones full height, the others drawn toward the level. Heights in percent. */
export function levelBars(level: number): { lit: boolean; height: number }[] {
  const t = Math.min(1, Math.sqrt(Math.max(0, level)) * 1.3);
  return Array.from({ length: 10 }, (_, i) => {
    const threshold = (i + 1) / 10;
    const lit = t >= threshold - 0.06;
    return { lit, height: lit ? 100 : Math.max(15, Math.min(85, (t / threshold) * 75)) };
  });
}

export function CaptureLevelMeter({ level }: { level: number }) {
  return (
    <div className="flex h-6 items-end gap-0.5" role="meter" aria-label="Microphone level" aria-valuemin={0} aria-valuemax={1} aria-valuenow={level}>
      {levelBars(level).map((bar, i) => (
        <span key={i} className={cn("w-1 rounded-sm", bar.lit ? "bg-pendro-spring" : "bg-pendro-sage-dim/40")} style={{ height: `${bar.height}%` }} />
      ))}
    </div>
  );
}

/** What a view reads of the merged lines: an array fits too, its speakers then read from the channels. */
export interface TranscriptLines {
  readonly length: number;
  at(index: number): TranscriptSegment | undefined;
  /** A line's stored side, where the line is a stored row. */
  sideAt?(index: number): LineSide | undefined;
}

/** Who spoke the line at the index, as its recorder reads it. */
export function liveSpeakerOf(lines: TranscriptLines, index: number, ownerName: string): string | null {
  const line = lines.at(index);
  if (!line) return null;
  return speakerOf(lines.sideAt?.(index) ?? sideOfSegment(line), { owns: true, ownerName });
}

/** A line opens a speaker's run (and carries the label) when the line before it is on another channel, absent counting as a value. */
export function opensRun(lines: TranscriptLines, index: number): boolean {
  return index === 0 || lines.at(index - 1)?.channel !== lines.at(index)?.channel;
}

/** A row's first guess, until it is measured. */
const ROW_ESTIMATE_PX = 44;

/**
 * One row: a final line, or the partial in italics with the same elements, so
 * that a slot turning from the partial into its final only changes text.
 */
const LiveLineRow = memo(function LiveLineRow({ text, speaker, opens, partial }: { text: string; speaker: string | null; opens: boolean; partial: boolean }) {
  return (
    <div className={cn((opens || partial) && "pt-3")} data-speaker={speaker ?? ""} data-testid={partial ? "live-partial" : "live-line"}>
      <div className={cn(speaker === "Other" && "border-l-2 border-pendro-moss-hi pl-3")}>
        {opens && speaker && <div className="mb-0.5 text-xs font-medium text-muted-foreground">{speaker}</div>}
        <p className={cn(partial && "italic text-muted-foreground")}>{text}</p>
      </div>
    </div>
  );
});

/** A row's place in the list: hidden (`start` null) while its slot waits out of view. */
const LiveSlot = memo(function LiveSlot({
  index,
  start,
  measure,
  ...row
}: {
  index: number;
  start: number | null;
  measure: (element: HTMLDivElement | null) => void;
  text: string;
  speaker: string | null;
  opens: boolean;
  partial: boolean;
}) {
  return (
    <div
      data-index={start === null ? -1 : index}
      ref={measure}
      hidden={start === null}
      className="absolute left-0 top-0 w-full"
      style={start === null ? undefined : { transform: `translateY(${start}px)` }}
    >
      <LiveLineRow {...row} />
    </div>
  );
});

interface LiveTranscriptProps {
  /** Changed in place by its owner, who bumps `revision` with every change. */
  lines: TranscriptLines;
  /** The recorder's first name, for the lines of their own side that carry no label. */
  ownerName?: string;
  revision?: number;
  partial: string;
  recording: boolean;
  starting: boolean;
}

/**
 * The lines in view and a margin, each a row of its own: a speaker's run is
 * labelled at its first line, so a long run (a microphone-only meeting is one)
 * draws no more than the rest. The rows are recycled (`useRecycledRows`), so
 * lines coming for hours add no elements.
 */
export const LiveTranscript = memo(function LiveTranscript({ lines, ownerName = "You", partial, recording, starting }: LiveTranscriptProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const count = lines.length + (partial ? 1 : 0);
  // React 19 warns of a synchronous flush from a measuring ref; a row measured a frame later is fine here.
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    overscan: 6,
    useFlushSync: false,
  });
  const rows = useRecycledRows(virtualizer);
  const total = virtualizer.getTotalSize();
  // The end is followed on a new line or partial, and through the sizes measured after it until the
  // user scrolls up. With the scroller's own smooth scroll, not the virtualizer's scroll command: under
  // a busy processor the command's retries (a smooth scroll cut short by instant corrections, frame
  // after frame, for every line and partial) grew WebKit's web process by hundreds of MB an hour.
  const follow = useRef({ on: false, top: 0 });
  // While the end is followed, a row above measured at its real size must not move the scroll back:
  // that move would read as the user's own scroll up and stop the following.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (item, _delta, instance) =>
    !follow.current.on && item.end <= (instance.scrollOffset ?? 0) && instance.scrollDirection !== "backward";
  useEffect(() => {
    follow.current.on = true;
  }, [lines.length, partial]);
  useEffect(() => {
    const element = scroller.current;
    if (!element || !follow.current.on) return;
    element.scrollTo?.({ top: element.scrollHeight - element.clientHeight, behavior: "smooth" });
  }, [lines.length, partial, total]);
  // Up and away from the end is the user's own scroll (a row that shrinks at the end only clamps it there).
  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    const element = event.currentTarget;
    if (element.scrollTop < follow.current.top - 1 && element.scrollHeight - element.clientHeight - element.scrollTop > 1) follow.current.on = false;
    follow.current.top = element.scrollTop;
  };

  if (count === 0) {
    return (
      <div className="flex flex-1 items-center justify-center gap-2 p-6 text-sm text-muted-foreground">
        {starting ? (
          <>
            <Loader2 className="size-4 animate-spin" aria-hidden /> Connecting to transcription…
          </>
        ) : recording ? (
          "Start talking — words will appear here."
        ) : (
          "Press End below to wrap up."
        )}
      </div>
    );
  }
  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto text-sm leading-relaxed" data-testid="live-transcript" onScroll={onScroll}>
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {rows.map(({ key, item, index, ref }) => {
          const line = lines.at(index);
          const row = line
            ? { text: line.transcript.trim(), speaker: liveSpeakerOf(lines, index, ownerName), opens: opensRun(lines, index), partial: false }
            : { text: partial, speaker: null, opens: false, partial: true };
          return <LiveSlot key={key} index={index} start={item?.start ?? null} measure={ref} {...row} />;
        })}
      </div>
    </div>
  );
});

/** How many of the newest lines a reader's log keeps: enough for a burst of lines between two announcements. */
const LOG_LINES = 3;

/**
 * The newest final lines as a polite log, for a screen reader: each new line is an addition, announced once, and
 * the oldest drop off, so a line costs the same at any length of meeting. The drawn list is recycled rows, whose
 * text changes in place as it scrolls and as the partial moves, and would be read out again and again.
 */
export function LiveLinesLog({ lines, ownerName = "You" }: { lines: TranscriptLines; ownerName?: string }) {
  const shown = [];
  for (let index = Math.max(0, lines.length - LOG_LINES); index < lines.length; index++) {
    const line = lines.at(index);
    if (!line) continue;
    const speaker = liveSpeakerOf(lines, index, ownerName);
    shown.push(<p key={index}>{`${speaker ? `${speaker}: ` : ""}${line.transcript.trim()}`}</p>);
  }
  return (
    <div role="log" aria-live="polite" aria-label="Live transcript" className="sr-only">
      {shown}
    </div>
  );
}

export function finalizeProgressLabel(progress: FinalizeProgress): string {
  return progress.phase === "marking" ? "Wrapping up…" : "Done";
}

export function FinalizeProgressBar({ progress }: { progress: FinalizeProgress }) {
  return <Progress value={progress.phase === "marking" ? 60 : 100} aria-label={finalizeProgressLabel(progress)} />;
}

export function DesktopOnlyBanner() {
  return (
    <div
      role="status"
      className="flex items-start gap-2 border-b border-amber-500/30 bg-amber-500/10 px-6 py-2 text-sm text-amber-300"
      data-testid="desktop-only"
    >
      <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
      <p>
        Audio capture only runs inside the desktop app. <span className="text-amber-300/80">{DESKTOP_DEV_HINT}</span>
      </p>
    </div>
  );
}

export function CaptureErrorBanner({ message, onDismiss, onRetry }: { message: string; onDismiss(): void; onRetry?: () => void }) {
  return (
    <div role="alert" className="flex items-center gap-3 border-b border-destructive/30 bg-destructive/10 px-6 py-2 text-sm text-destructive">
      <TriangleAlert className="size-4 shrink-0" aria-hidden />
      <p className="flex-1">{message}</p>
      {onRetry && (
        <button type="button" className="text-xs font-medium underline underline-offset-2 hover:opacity-80" onClick={onRetry}>
          Try again
        </button>
      )}
      <button type="button" className="text-xs underline underline-offset-2 hover:opacity-80" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

/** Stays while the shell reopens a lost source; announced by the polite region its page keeps for them. */
export function CaptureSourceLostBanner({ text }: { text: string }) {
  return (
    <div className="flex items-center gap-2 border-b border-amber-500/30 bg-amber-500/10 px-6 py-2 text-sm text-amber-300" data-testid="capture-source-lost">
      <Loader2 className="size-4 shrink-0 animate-spin" aria-hidden />
      <p>{text}</p>
    </div>
  );
}

/** While the shell is still reconnecting, an End waits for the audio it holds to go out. */
const SENDING_LAST_AUDIO = {
  heading: "Sending the last audio…",
  subheading: "Live transcription is reconnecting to transcribe the end of the recording",
};

/** The capture status bar's heading and subheading for a phase (and, while ending, the transcription's status). */
export function captureHeading(phase: CapturePhase, transcription?: TranscriptionStatus): { heading: string; subheading: string } {
  const reconnecting = transcription === "connecting" || transcription === "retrying";
  if (reconnecting && (phase.kind === "stopping" || (phase.kind === "finalizing" && phase.progress.phase === "marking"))) return SENDING_LAST_AUDIO;
  switch (phase.kind) {
    case "finalizing":
      return { heading: finalizeProgressLabel(phase.progress), subheading: "Wrapping up" };
    case "stopping":
      return { heading: "Saving recording…", subheading: "Auto-saved as you type" };
    case "pausing":
      return { heading: "Pausing…", subheading: "Auto-saved as you type" };
    case "paused":
      return { heading: "Paused", subheading: "Resume to keep recording, or end to summarize what you have" };
    case "recording":
      return { heading: "Notes", subheading: "Auto-saved as you type · transcript captured in the background" };
    case "starting":
      return { heading: "Starting capture…", subheading: "Initializing the audio device…" };
    default:
      return { heading: "Notes", subheading: "Auto-saved as you type" };
  }
}
