// The live page's smaller pieces: the transcription badge, the level meter,
// the transcript list, the finalize bar and the two banners.
import { memo, useEffect, useRef } from "react";
import { Loader2, TriangleAlert } from "lucide-react";
import { Badge, Progress } from "../../core/ui";
import { cn } from "../../core/lib/cn";
import { DESKTOP_DEV_HINT } from "../../core/native/desktop";
import type { FinalizeProgress, TranscriptSegment } from "../bridge";

export type CapturePhase =
  | { kind: "idle" }
  | { kind: "starting" }
  | { kind: "recording"; startedAt: number; systemAudio: boolean; channels: 1 | 2; baselineMs: number }
  | { kind: "pausing" }
  | { kind: "paused" }
  | { kind: "stopping" }
  | { kind: "finalizing"; progress: FinalizeProgress }
  | { kind: "error"; message: string; retry?: "start" };

export type TranscriptionStatus = "connecting" | "connected" | "streaming" | "error";

const STATUS_LOOK: Record<TranscriptionStatus, { label: string; variant: "outline" | "success" | "danger"; dot: string; tooltip: string }> = {
  connecting: { label: "Connecting…", variant: "outline", dot: "bg-pendro-sage-dim", tooltip: "Establishing WebSocket to transcription provider" },
  connected: {
    label: "Connected · waiting for speech",
    variant: "outline",
    dot: "bg-pendro-spring/50",
    tooltip: "WebSocket open. Words will appear once we detect speech in the mic.",
  },
  streaming: { label: "Streaming live", variant: "success", dot: "bg-pendro-spring animate-pulse", tooltip: "Receiving live transcripts from the provider." },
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
        <span
          key={i}
          className={cn("w-1 rounded-sm", bar.lit ? "bg-pendro-spring" : "bg-pendro-sage-dim/40")}
          style={{ height: `${bar.height}%` }}
        />
      ))}
    </div>
  );
}

export interface TranscriptBlock {
  channel: number | undefined;
  label: "You" | "Other" | null;
  text: string;
}

/** Consecutive lines of one channel make one block, labelled by who spoke. */
export function transcriptBlocks(lines: readonly TranscriptSegment[]): TranscriptBlock[] {
  const blocks: { channel: number | undefined; texts: string[] }[] = [];
  for (const line of lines) {
    const last = blocks.at(-1);
    if (last && last.channel === line.channel) last.texts.push(line.transcript);
    else blocks.push({ channel: line.channel, texts: [line.transcript] });
  }
  return blocks.map(({ channel, texts }) => ({
    channel,
    label: channel === undefined ? null : channel === 1 ? "Other" : "You",
    text: texts.join(" ").trim(),
  }));
}

interface LiveTranscriptProps {
  lines: readonly TranscriptSegment[];
  partial: string;
  recording: boolean;
  starting: boolean;
}

export const LiveTranscript = memo(function LiveTranscript({ lines, partial, recording, starting }: LiveTranscriptProps) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [lines.length, partial]);

  if (lines.length === 0 && !partial) {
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
    <div className="flex flex-col gap-3 overflow-y-auto text-sm leading-relaxed" data-testid="live-transcript">
      {transcriptBlocks(lines).map((block, i) => (
        <div key={i} className={cn(block.label === "Other" && "border-l-2 border-pendro-moss-hi pl-3")} data-speaker={block.label ?? ""}>
          {block.label && <div className="mb-0.5 text-xs font-medium text-muted-foreground">{block.label}</div>}
          <p>{block.text}</p>
        </div>
      ))}
      {partial && <p className="italic text-muted-foreground">{partial}</p>}
      <div ref={end} />
    </div>
  );
});

export function finalizeProgressLabel(progress: FinalizeProgress): string {
  return progress.phase === "marking" ? "Wrapping up…" : "Done";
}

export function FinalizeProgressBar({ progress }: { progress: FinalizeProgress }) {
  return <Progress value={progress.phase === "marking" ? 60 : 100} aria-label={finalizeProgressLabel(progress)} />;
}

export function DesktopOnlyBanner() {
  return (
    <div role="status" className="flex items-start gap-2 border-b border-amber-500/30 bg-amber-500/10 px-6 py-2 text-sm text-amber-300" data-testid="desktop-only">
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

/** The capture status bar's heading and subheading for a phase. */
export function captureHeading(phase: CapturePhase): { heading: string; subheading: string } {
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
