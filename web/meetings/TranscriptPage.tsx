// The whole stored transcript of one meeting, read-only, outside the frame.
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { useNavigate, useParams } from "react-router";
import { ArrowLeft, Copy, Loader2, Mic, Search, Sparkles, Volume2 } from "lucide-react";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { Toaster } from "../core/toast/Toaster";
import { slicesAfterPaint } from "../core/lib/after-paint";
import { formatDayLabel, formatDuration, formatTime, nameInitials } from "../core/lib/format";
import { useBackNavigation } from "../core/lib/back-navigation";
import { useItemPageArrival } from "../core/lib/page-arrival";
import { useLatestLoad } from "../core/lib/latest-load";
import { cn } from "../core/lib/cn";
import { Button, Card, CardContent, Input } from "../core/ui";
import { useAskStore } from "../ask";
import { AskDrawer } from "../ask";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { ownerNameOf, readShownTranscripts, type ShownTranscriptRow } from "../shared/meetings/transcript-lines";
import { useMeetingOwnerName } from "./owner-name";
import {
  copyAllText,
  emptyTranscriptText,
  isOwnerSide,
  lineSearch,
  markMatches,
  mergeRows,
  rowMerger,
  toTranscriptLine,
  transcriptLengthMs,
  type TranscriptLine,
} from "./transcript";

/** A row's first guess, until it is measured; and the room between rows. */
const ROW_ESTIMATE_PX = 64;
const ROW_GAP_PX = 16;
/** Merged lines drawn before the first frame, more than any window shows: the rest are built after it. */
const FIRST_FRAME_LINES = 100;
/** How long one slice of building every line may hold the main thread. */
const MERGE_SLICE_MS = 8;

async function writeClipboard(text: string): Promise<boolean | null> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard?.writeText) return null;
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

const warnDenied = () => toast.warning("Couldn't copy", "Clipboard access was denied.");

async function copyLine(text: string) {
  // "Copied" only when the clipboard took it.
  if (await writeClipboard(text)) toast.success("Copied", "Line copied to clipboard");
  else warnDenied();
}

const SourceIcon = ({ source }: { source: TranscriptLine["source"] }) =>
  source === "mic" ? <Mic className="size-3" aria-label="Microphone" /> : source === "system" ? <Volume2 className="size-3" aria-label="System audio" /> : null;

export const TranscriptLineRow = memo(function TranscriptLineRow({ line, ownerName, search }: { line: TranscriptLine; ownerName: string; search: string }) {
  const mine = isOwnerSide(line.speaker, ownerName);
  return (
    <div className={cn("group flex gap-3", mine && "flex-row-reverse")} data-testid="transcript-line" data-side={mine ? "owner" : "other"}>
      {/* A plain circle: the kit's avatar waits for an image that a line never has, at a cost per row. */}
      <span className="flex size-8 shrink-0 items-center justify-center rounded-full bg-pendro-surface-2 text-xs font-semibold text-pendro-sage" aria-hidden>
        {nameInitials(line.speaker, "")}
      </span>
      <div className={cn("flex min-w-0 max-w-[80%] flex-col gap-1", mine && "items-end text-right")}>
        <div className={cn("flex items-center gap-2 text-xs text-muted-foreground", mine && "flex-row-reverse")}>
          <span className="font-medium text-foreground" data-testid="line-speaker">
            {line.speaker}
          </span>
          <span>{formatDuration(line.startMs)}</span>
          <SourceIcon source={line.source} />
          <button
            type="button"
            className="rounded p-0.5 opacity-0 transition-opacity hover:bg-pendro-surface-2 focus-visible:opacity-100 group-hover:opacity-100"
            aria-label={`Copy line: ${line.speaker}, ${formatDuration(line.startMs)}`}
            onClick={() => void copyLine(line.text)}
          >
            <Copy className="size-3" aria-hidden />
          </button>
        </div>
        <p className={cn("whitespace-pre-wrap text-sm", mine && "rounded-xl bg-pendro-moss/25 px-3 py-2")} data-testid="line-text">
          {markMatches(line.text, search).map((piece, i) =>
            piece.match ? (
              <mark key={i} className="rounded bg-pendro-spring/30 text-inherit">
                {piece.text}
              </mark>
            ) : (
              <span key={i}>{piece.text}</span>
            ),
          )}
        </p>
      </div>
    </div>
  );
});

/**
 * The lines in view and a margin, over the window's scroll: a long transcript
 * drawn whole costs many frames and much memory, on load and on every keystroke.
 */
function TranscriptRows({ lines, ownerName, search }: { lines: readonly TranscriptLine[]; ownerName: string; search: string }) {
  const list = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  useLayoutEffect(() => setTop(list.current ? list.current.getBoundingClientRect().top + window.scrollY : 0), []);
  // A new key function makes the virtualizer place every line again: only new lines need one.
  const itemKey = useCallback((index: number) => lines[index]!.id, [lines]);
  const virtualizer = useWindowVirtualizer({
    count: lines.length,
    estimateSize: () => ROW_ESTIMATE_PX,
    gap: ROW_GAP_PX,
    overscan: 6,
    scrollMargin: top,
    getItemKey: itemKey,
    // React 19 warns of a synchronous flush from a measuring ref; a row measured a frame later is fine here.
    useFlushSync: false,
  });
  return (
    <div ref={list} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 top-0 w-full"
          style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
        >
          <TranscriptLineRow line={lines[item.index]!} ownerName={ownerName} search={search} />
        </div>
      ))}
    </div>
  );
}

export function TranscriptPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const back = useBackNavigation(`/meeting/${id}`);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const ownName = ownerNameOf(useAuthStore((s) => s.profile?.fullName));
  const storeRow = useMeetingsStore((s) => s.meetings.find((m) => m.id === id));
  const [loaded, setLoaded] = useState<Meeting | null>(null);
  const [rows, setRows] = useState<ShownTranscriptRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [typed, setTyped] = useState("");
  // A keystroke paints the field first; the lines it finds follow, in a render React may interrupt.
  const search = useDeferredValue(typed);
  const loads = useLatestLoad();

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    const listed = useMeetingsStore.getState().meetings.find((m) => m.id === id);
    void Promise.all([
      listed
        ? Promise.resolve(listed)
        : useMeetingsStore
            .getState()
            .getMeeting(id)
            .catch(() => null),
      readShownTranscripts(id),
    ]).then(([meeting, read]) => {
      if (!current()) return;
      setLoaded(meeting);
      setRows(read ?? []);
      setLoading(false);
    });
  }, [id, loads]);

  const meeting = storeRow ?? loaded;
  // A teammate's or a sharer's meeting: the owner's side is named as this viewer may read the owner.
  const owns = meeting === null || meeting.owner_id === userId;
  const theirName = useMeetingOwnerName(owns ? null : meeting.owner_id, meeting?.workspace_id ?? null);
  const ownerName = owns ? ownName : (theirName ?? "Owner");
  const toLine = useCallback((row: ShownTranscriptRow) => toTranscriptLine(row, ownerName, owns), [ownerName, owns]);
  // Thousands of lines converted and merged would hold the first frame: it gets the top ones, and every
  // line is built after it in slices, so tens of thousands hold no frame either (at once for a search,
  // which must see them all).
  const [wholeFor, setWholeFor] = useState<{ rows: readonly ShownTranscriptRow[]; toLine: typeof toLine; lines: TranscriptLine[] } | null>(null);
  const builtRows = wholeFor?.rows === rows;
  const built = builtRows && wholeFor.toLine === toLine ? wholeFor.lines : null;
  const whole = builtRows || search !== "";
  useEffect(() => {
    if (builtRows) return undefined;
    const merger = rowMerger(rows, toLine);
    return slicesAfterPaint(() => {
      const end = performance.now() + MERGE_SLICE_MS;
      if (!merger.step(() => performance.now() < end)) return false;
      setWholeFor({ rows, toLine, lines: merger.lines });
      return true;
    });
  }, [rows, toLine, builtRows]);
  const merged = useMemo(() => built ?? mergeRows(rows, toLine, whole ? Infinity : FIRST_FRAME_LINES), [built, rows, toLine, whole]);
  const find = useMemo(() => lineSearch(merged), [merged]);
  const shown = useMemo(() => find(search), [find, search]);
  const last = rows[rows.length - 1];
  const lengthMs = useMemo(() => transcriptLengthMs(last ? [toLine(last)] : []), [last, toLine]);
  const heading = useRef<HTMLHeadingElement>(null);
  const shownMeeting = !loading && meeting !== null;
  useItemPageArrival(shownMeeting ? (meeting.title ?? "Untitled meeting") : null, heading, shownMeeting);

  if (loading) {
    return (
      <main className="flex min-h-screen items-center justify-center" aria-busy="true">
        <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
      </main>
    );
  }
  if (!meeting) {
    return (
      <main className="flex min-h-screen flex-col items-center justify-center gap-4">
        <p className="text-sm text-muted-foreground">Meeting not found.</p>
        <Button variant="outline" onClick={() => navigate("/")}>
          Back to dashboard
        </Button>
      </main>
    );
  }

  const title = meeting.title ?? "Untitled meeting";
  const date = new Date(meeting.starts_at ?? meeting.recording_started_at ?? Date.now());
  const copyAll = async () => {
    const copied = await writeClipboard(copyAllText(rows.map(toLine)));
    if (copied === null) return;
    if (copied) toast.success("Copied", "Full transcript copied to clipboard");
    else warnDenied();
  };

  return (
    <main className="flex min-h-screen flex-col">
      <header className="sticky top-0 z-10 flex flex-wrap items-center gap-3 border-b border-border bg-background/95 px-6 py-3 backdrop-blur">
        <Button variant="ghost" size="sm" onClick={back}>
          <ArrowLeft className="size-4" aria-hidden /> Back
        </Button>
        <div className="min-w-0 flex-1">
          <h1
            ref={heading}
            tabIndex={-1}
            className="truncate rounded-sm text-base font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            {title}
          </h1>
          <p className="text-xs text-muted-foreground" data-testid="transcript-when">
            {formatDayLabel(date)} · {formatTime(date)}
            {lengthMs > 0 && ` · ${formatDuration(lengthMs)}`}
          </p>
        </div>
        <div className="relative w-64">
          <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            aria-label="Search within transcript"
            placeholder="Search within transcript…"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <Button variant="outline" size="sm" onClick={() => useAskStore.getState().sendAndOpen(`Summarize the "${title}" transcript in 5 bullets`)}>
          <Sparkles className="size-4" aria-hidden /> Ask about this
        </Button>
        <Button variant="outline" size="sm" disabled={rows.length === 0} onClick={() => void copyAll()}>
          <Copy className="size-4" aria-hidden /> Copy all
        </Button>
      </header>
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-6 py-6">
        {rows.length === 0 ? (
          <Card>
            <CardContent className="pt-5 text-sm text-muted-foreground">{emptyTranscriptText(meeting.status)}</CardContent>
          </Card>
        ) : shown.length === 0 ? (
          <Card>
            <CardContent className="pt-5 text-sm text-muted-foreground">No lines match "{search}".</CardContent>
          </Card>
        ) : (
          <TranscriptRows lines={shown} ownerName={ownerName} search={search} />
        )}
      </div>
      <AskDrawer />
      <Toaster />
    </main>
  );
}
