// Every meeting of the active workspace: counters, search, filter, day groups.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Calendar, Clock, FileText, Loader2, Mic, MoreHorizontal, Pause, Pencil, Play, Search, Share2, SlidersHorizontal, Trash2 } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { toast } from "../core/toast/store";
import { formatCount, formatDayLabel, formatTime } from "../core/lib/format";
import { cn } from "../core/lib/cn";
import {
  Badge,
  Button,
  Card,
  CardContent,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Popover,
  PopoverContent,
  PopoverTrigger,
} from "../core/ui";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { useHighlightParam } from "../shared/lists/highlight";
import { usePagedRows, withHeldRows } from "../shared/lists/paged-rows";
import { useWorkspaceStore } from "../shared/workspaces/store";
import { useLatestLoad } from "../core/lib/latest-load";
import { useListWindow, useRevealIndex, windowRowProps } from "../core/ui/virtual-rows";
import { countMeetingGroups, countMeetingTiles, loadMeetingsPage } from "./meetings-reads";
import {
  MEETING_FILTERS,
  groupMeetings,
  isActiveMeeting,
  isRecordedMeeting,
  meetingDurationMinutes,
  meetingStartedAt,
  visibleMeetings,
  type DayBucket,
  type MeetingFilterKey,
  type MeetingTiles,
} from "./meetings-list";
import { ShareDialog } from "./Sharing";
import { useSharesStore } from "./shares-store";
import { useAuthStore } from "../core/auth/store";
import { ShowMore } from "../shared/lists/ShowMore";

export function MeetingStatTile({ icon: Icon, label, value, hint }: { icon: LucideIcon; label: string; value: number | string; hint: string }) {
  return (
    <Card data-testid={`tile-${label}`}>
      <CardContent className="flex items-center gap-3 p-4">
        <div className="flex size-9 items-center justify-center rounded-lg bg-pendro-surface-2">
          <Icon className="size-4 text-pendro-spring" aria-hidden />
        </div>
        <div>
          <p className="text-[11px] uppercase tracking-widest text-muted-foreground">{label}</p>
          <p className="text-xl font-semibold" data-testid="tile-value">
            {value}
          </p>
          <p className="text-[11px] text-muted-foreground">{hint}</p>
        </div>
      </CardContent>
    </Card>
  );
}

function StatusBadge({ status }: { status: string }) {
  switch (status) {
    case "recording":
      return (
        <Badge variant="danger">
          <span className="size-1.5 animate-pulse rounded-full bg-destructive" aria-hidden /> Recording
        </Badge>
      );
    case "paused":
      return <Badge variant="warning">Paused · tap to resume</Badge>;
    case "processing":
      return (
        <Badge variant="secondary">
          <Loader2 className="size-3 animate-spin" aria-hidden /> Processing
        </Badge>
      );
    case "failed":
      return <Badge variant="danger">Failed</Badge>;
    case "scheduled":
      return <Badge variant="outline">Scheduled</Badge>;
    default:
      return null;
  }
}

function StatusTile({ meeting }: { meeting: Meeting }) {
  const [Icon, tone] = isRecordedMeeting(meeting)
    ? [Play, "bg-pendro-moss/40 text-pendro-spring"]
    : meeting.status === "paused"
      ? [Pause, "bg-amber-500/20 text-amber-400"]
      : isActiveMeeting(meeting)
        ? [Mic, "bg-destructive/15 text-destructive"]
        : [Calendar, "bg-pendro-surface-2 text-muted-foreground"];
  return (
    <div className={cn("flex size-9 shrink-0 items-center justify-center rounded-lg", tone)}>
      <Icon className="size-4" aria-hidden />
    </div>
  );
}

export interface MeetingRowMenuProps {
  meeting: Meeting;
  onRename(): void;
  onShare(): void;
  onDelete(): void;
}

export function MeetingRowMenu({ meeting, onRename, onShare, onDelete }: MeetingRowMenuProps) {
  const [open, setOpen] = useState(false);
  const pick = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  const entry = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-pendro-surface-2";
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon" aria-label={`Meeting actions for ${meeting.title || "Untitled meeting"}`}>
          <MoreHorizontal className="size-4" aria-hidden />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-48 p-1" role="menu">
        <button type="button" role="menuitem" className={entry} onClick={pick(onRename)}>
          <Pencil className="size-4" aria-hidden /> Rename
        </button>
        <button type="button" role="menuitem" className={entry} onClick={pick(onShare)}>
          <Share2 className="size-4" aria-hidden /> Share with people
        </button>
        <button type="button" role="menuitem" className={cn(entry, "text-destructive")} onClick={pick(onDelete)}>
          <Trash2 className="size-4" aria-hidden /> Delete
        </button>
      </PopoverContent>
    </Popover>
  );
}

export interface MeetingRowProps {
  meeting: Meeting;
  register(id: string): (element: HTMLElement | null) => void;
  onOpen(id: string): void;
  onRename(meeting: Meeting): void;
  onShare(meeting: Meeting): void;
  onDelete(meeting: Meeting): void;
}

export function MeetingRow({ meeting, register, onOpen, onRename, onShare, onDelete }: MeetingRowProps) {
  const start = meetingStartedAt(meeting);
  const minutes = meetingDurationMinutes(meeting);
  return (
    <div ref={register(meeting.id)} className="flex items-center gap-2 px-3 py-2" data-testid="meeting-row" data-highlight-id={meeting.id}>
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-3 rounded-lg p-1 text-left hover:bg-pendro-surface-2"
        onClick={() => onOpen(meeting.id)}
      >
        <StatusTile meeting={meeting} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="truncate text-sm font-medium" data-testid="meeting-title">
              {meeting.title}
            </span>
            <StatusBadge status={meeting.status} />
          </div>
          <p className="flex items-center gap-1 text-xs text-muted-foreground">
            <Clock className="size-3" aria-hidden />
            {formatDayLabel(start)} · {formatTime(start)}
            {minutes !== null && <span> · {minutes}m</span>}
          </p>
        </div>
        {isRecordedMeeting(meeting) && (
          <Badge variant="outline" className="hidden md:inline-flex">
            <FileText className="size-3" aria-hidden /> Transcript
          </Badge>
        )}
      </button>
      <MeetingRowMenu meeting={meeting} onRename={() => onRename(meeting)} onShare={() => onShare(meeting)} onDelete={() => onDelete(meeting)} />
    </div>
  );
}

export function RenameMeetingDialog({ meeting, onClose }: { meeting: Meeting | null; onClose(): void }) {
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (meeting) setText(meeting.title ?? "");
  }, [meeting]);
  const current = meeting?.title ?? "";
  const trimmed = text.trim();
  const save = async () => {
    if (!meeting || saving) return;
    if (trimmed === "" || trimmed === current) return onClose();
    setSaving(true);
    const store = useMeetingsStore.getState();
    await store.renameMeeting(meeting.id, trimmed);
    setSaving(false);
    // A refused rename keeps the dialog; the store has said why.
    if (useMeetingsStore.getState().lastError) return;
    onClose();
    toast.success("Meeting renamed", `Now "${trimmed}".`);
  };
  return (
    <Dialog open={meeting !== null} onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Rename meeting</DialogTitle>
          <DialogDescription>Give this meeting a clearer name.</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Input autoFocus maxLength={200} placeholder="Meeting name" value={text} onChange={(e) => setText(e.target.value)} aria-label="Meeting name" />
          <div className="flex justify-end gap-2">
            <Button type="button" variant="outline" disabled={saving} onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving || trimmed === "" || trimmed === current}>
              {saving ? "Saving…" : "Save"}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export function DeleteMeetingDialog({ meeting, onClose, onDeleted }: { meeting: Meeting | null; onClose(): void; onDeleted?(id: string): void }) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    if (!meeting || deleting) return;
    setDeleting(true);
    const deleted = await useMeetingsStore.getState().deleteMeeting(meeting.id);
    setDeleting(false);
    if (!deleted) {
      toast.error("Couldn't delete meeting", useMeetingsStore.getState().lastError || "Please try again.");
      return;
    }
    onDeleted?.(meeting.id);
    onClose();
    toast.success("Meeting deleted", `"${meeting.title ?? ""}" was removed.`);
  };
  return (
    <Dialog open={meeting !== null} onOpenChange={(open) => !open && !deleting && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Delete this meeting?</DialogTitle>
          <DialogDescription>
            <strong>{meeting?.title}</strong> and its transcript, summary, and action items will be permanently deleted. This can't be undone.
          </DialogDescription>
        </DialogHeader>
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={deleting} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={deleting} onClick={() => void confirm()}>
            {deleting ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Trash2 className="size-4" aria-hidden />} Delete
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

type Entry = { kind: "group"; label: DayBucket; count: number | null } | { kind: "row"; meeting: Meeting; first: boolean; last: boolean };

/** A row's and a group heading's height before they are measured. */
const MEETING_NOUN = ["meeting", "meetings"] as const;
const ENTRY_PX = 60;
const entryEstimate = () => ENTRY_PX;

export function MeetingsPage() {
  const navigate = useNavigate();
  const incoming = useSharesStore((s) => s.incoming);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const workspace = useWorkspaceStore((s) => s.activeWorkspaceId);
  const held = useMeetingsStore((s) => s.meetings);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<MeetingFilterKey>("all");
  const [renaming, setRenaming] = useState<Meeting | null>(null);
  const [deleting, setDeleting] = useState<Meeting | null>(null);
  const [sharing, setSharing] = useState<Meeting | null>(null);
  const [shareOpen, setShareOpen] = useState(false);
  const [deleted, setDeleted] = useState<ReadonlySet<string>>(new Set());

  // Whether the store's load of this visit has ended: what it brings is no change to count again.
  const [storeRead, setStoreRead] = useState(false);
  useEffect(() => {
    void useMeetingsStore
      .getState()
      .loadMeetings()
      .finally(() => setStoreRead(true));
  }, []);

  // A keystroke paints the field first; the list, its reads and counts follow it.
  const listed = useDeferredValue(search);
  // The list reads its own pages, newest first; search and filter are the backend's.
  const asked = useMemo(() => ({ workspace, filter, search: listed }), [workspace, filter, listed]);
  const read = useCallback((offset: number) => loadMeetingsPage(asked, offset), [asked]);
  const paged = usePagedRows(read, {
    // A failed read leaves the list as it was.
    onError: (message) => console.warn("meetings read failed", message),
  });

  // The tiles and the groups' counts are the backend's, recounted as the store's meetings change (a recording started, one deleted).
  const [tiles, setTiles] = useState<(MeetingTiles & { meetings: number; transcribed: number }) | null>(null);
  const [groupCounts, setGroupCounts] = useState<Record<DayBucket, number> | null>(null);
  const tileLoads = useLatestLoad();
  const groupLoads = useLatestLoad();
  // Counted once a visit, and again only when a meeting of the store starts, ends or goes.
  const countTiles = useCallback(() => {
    const current = tileLoads.start();
    void countMeetingTiles(workspace).then((counted) => current() && counted && setTiles(counted));
  }, [tileLoads, workspace]);
  useEffect(countTiles, [countTiles]);
  const heldKey = useMemo(
    () => [...held.map((m) => `${m.id}:${m.status}:${m.duration_seconds ?? ""}`), ...[...deleted].map((id) => `-${id}`)].join(","),
    [held, deleted],
  );
  const countedHeld = useRef<string | null>(null);
  useEffect(() => {
    if (!storeRead) return;
    if (countedHeld.current !== null && countedHeld.current !== heldKey) countTiles();
    countedHeld.current = heldKey;
  }, [storeRead, heldKey, countTiles]);
  useEffect(() => {
    const current = groupLoads.start();
    void countMeetingGroups(asked).then((counted) => current() && setGroupCounts(counted));
  }, [groupLoads, asked, held, deleted]);

  const meetings = useMemo(() => withHeldRows(paged.rows, held, !paged.more, deleted), [paged.rows, held, paged.more, deleted]);
  // A meeting shared with the user opens as its shared page: a recipient has no review of their own.
  const openMeeting = (id: string) => {
    const row = meetings.find((m) => m.id === id);
    const share = row && row.owner_id !== userId ? incoming.find((s) => s.meeting_id === id && s.status !== "revoked") : undefined;
    navigate(share ? `/shared/${share.id}` : `/meeting/${id}`);
  };
  const groups = useMemo(() => groupMeetings(visibleMeetings(meetings, listed, filter)), [meetings, listed, filter]);
  const entries = useMemo(
    () =>
      groups.flatMap((group): Entry[] => [
        { kind: "group", label: group.label, count: groupCounts ? groupCounts[group.label] : null },
        ...group.meetings.map((meeting, i): Entry => ({ kind: "row", meeting, first: i === 0, last: i === group.meetings.length - 1 })),
      ]),
    [groups, groupCounts],
  );
  // Stable while the entries are: a new key function has the virtualizer place every row again.
  const entryKey = useCallback(
    (index: number) => {
      const at = entries[index]!;
      return at.kind === "group" ? `group:${at.label}` : at.meeting.id;
    },
    [entries],
  );
  const view = useListWindow<HTMLDivElement>(entries.length, { estimateSize: entryEstimate, getItemKey: entryKey });
  const holdsRow = useCallback((id: string) => entries.some((e) => e.kind === "row" && e.meeting.id === id), [entries]);
  const { highlightId, register } = useHighlightParam(paged.loading ? null : holdsRow);
  useRevealIndex(view, highlightId ? entries.findIndex((e) => e.kind === "row" && e.meeting.id === highlightId) : -1);

  let body;
  if (paged.loading && meetings.length === 0) {
    body = (
      <Card>
        <CardContent className="flex items-center gap-2 p-6 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" aria-hidden /> Loading meetings…
        </CardContent>
      </Card>
    );
  } else if (groups.length === 0 && !paged.more) {
    const none = (tiles?.meetings ?? 0) === 0 && held.length === 0;
    body = (
      <Card>
        <CardContent className="p-6 text-center">
          <p className="text-sm font-medium">{none ? "No meetings yet" : "No meetings match"}</p>
          <p className="text-sm text-muted-foreground">{none ? "Start a recording from the dashboard to see it here." : "Try a different search or filter."}</p>
        </CardContent>
      </Card>
    );
  } else {
    body = (
      <div>
        {/* Only the rows in view are drawn: a heavy user's thousands of meetings stay a frame or two. */}
        <div ref={view.listRef} style={view.listStyle}>
          {view.rows.map((at) => {
            const entry = entries[at.index]!;
            return (
              <div key={at.key} {...windowRowProps(at)}>
                {entry.kind === "group" ? (
                  <div className="mb-2 flex items-center justify-between text-xs text-muted-foreground" data-testid="meeting-group" data-group={entry.label}>
                    <h2 className="font-semibold uppercase tracking-wide">{entry.label}</h2>
                    {entry.count !== null && (
                      <span data-testid="group-count">
                        {formatCount(entry.count)} {entry.count === 1 ? "meeting" : "meetings"}
                      </span>
                    )}
                  </div>
                ) : (
                  <div
                    className={cn(
                      "border-x border-b border-border bg-card text-card-foreground",
                      entry.first && "rounded-t-xl border-t",
                      entry.last && "mb-6 rounded-b-xl shadow-sm",
                    )}
                  >
                    <MeetingRow
                      meeting={entry.meeting}
                      register={register}
                      onOpen={openMeeting}
                      onRename={setRenaming}
                      onShare={(meeting) => {
                        setSharing(meeting);
                        setShareOpen(true);
                      }}
                      onDelete={setDeleting}
                    />
                  </div>
                )}
              </div>
            );
          })}
        </div>
        <ShowMore
          more={paged.more}
          reading={paged.loadingMore}
          disabled={paged.loadingMore || paged.loading}
          shown={paged.rows.length}
          entries={entries.length}
          noun={MEETING_NOUN}
          onMore={() => void paged.loadMore()}
        />
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-6 p-6">
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <MeetingStatTile
          icon={Play}
          label="Recordings"
          value={tiles ? formatCount(tiles.recordings) : "—"}
          hint={`${tiles ? formatCount(tiles.minutesCaptured) : "—"} min captured`}
        />
        <MeetingStatTile icon={Mic} label="Active" value={tiles ? formatCount(tiles.active) : "—"} hint="recording or processing" />
        <MeetingStatTile icon={FileText} label="With transcripts" value={tiles ? formatCount(tiles.transcribed) : "—"} hint="searchable" />
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <div className="relative min-w-64 flex-1">
          <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            aria-label="Search meetings"
            placeholder="Search by title or description…"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="flex rounded-lg border border-border p-0.5" role="group" aria-label="Filter meetings">
          {MEETING_FILTERS.map((f) => (
            <button
              key={f.key}
              type="button"
              aria-pressed={filter === f.key}
              className={cn("rounded-md px-3 py-1 text-sm", filter === f.key ? "bg-pendro-surface-3 text-foreground" : "text-muted-foreground")}
              onClick={() => setFilter(f.key)}
            >
              {f.label}
            </button>
          ))}
        </div>
        {/* What it should offer is not settled yet. */}
        <Button variant="outline" size="sm">
          <SlidersHorizontal className="size-4" aria-hidden /> Filters
        </Button>
      </div>
      {body}
      <RenameMeetingDialog meeting={renaming} onClose={() => setRenaming(null)} />
      <DeleteMeetingDialog meeting={deleting} onClose={() => setDeleting(null)} onDeleted={(id) => setDeleted((gone) => new Set([...gone, id]))} />
      <ShareDialog meetingId={sharing?.id ?? ""} meetingTitle={sharing?.title ?? ""} open={shareOpen} onOpenChange={setShareOpen} />
    </div>
  );
}
