import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { AlertTriangle, ArrowRight, CalendarDays, Link2, Loader2, Mic, Pause, Play, Sparkles } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../core/ui";
import { useAuthStore } from "../core/auth/store";
import { formatDayLabel, formatTime } from "../core/lib/format";
import { toast } from "../core/toast/store";
import { getCurrentSessionMeetingId, useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { useRecordLauncherStore } from "../shared/meetings/launcher-store";
import { supabase } from "../core/backend/client";
import { cn } from "../core/lib/cn";
import { ACTION_ITEMS_SELECT, type ActionItem } from "../shared/tasks/action-items";
import { PRIORITY_DOT } from "./action-items";
import { looksLikeOnlineMeeting } from "../shared/meetings/meeting-link";
import { MeetingPrepDialog } from "./MeetingPrepDialog";
import { recordCallButton, useRecordCallPress } from "./record-call";
import { useCalendarStore, type CalendarEvent } from "./calendar-store";

export const UPCOMING_DAYS = 7;
export const UPCOMING_LIMIT = 5;
const OPEN_ACTION_ITEMS_LIMIT = 6;
const RECENT_RECORDINGS_LIMIT = 4;
const DAY_MS = 86_400_000;
const RECENT_STATUSES = ["completed", "failed", "paused"];

export const CALENDAR_SOURCE_LABELS: Record<string, string> = { google: "Google", outlook: "Outlook", pendro: "Pendro" };

/** The calls of the coming week that look like online meetings, earliest first; an event that has begun is left out. */
export function upcomingCalls(events: CalendarEvent[], now = new Date()): CalendarEvent[] {
  const from = now.getTime();
  const horizon = from + UPCOMING_DAYS * DAY_MS;
  return events.filter((e) => e.startsAt.getTime() >= from && e.startsAt.getTime() <= horizon && looksLikeOnlineMeeting(e)).slice(0, UPCOMING_LIMIT);
}

const minutesOf = (seconds: number) => Math.max(1, Math.round(seconds / 60));

export function DashboardPage() {
  const [items, setItems] = useState<ActionItem[]>([]);
  const [itemsLoading, setItemsLoading] = useState(true);

  useEffect(() => {
    let shown = true;
    void useMeetingsStore.getState().loadMeetings();
    void (async () => {
      const { data, error } = await supabase
        .from("action_items")
        .select(ACTION_ITEMS_SELECT)
        .in("state", ["pending", "accepted"])
        .order("created_at", { ascending: false })
        .limit(OPEN_ACTION_ITEMS_LIMIT)
        .then(
          (answer) => answer,
          () => ({ data: null, error: true }),
        );
      if (!shown) return;
      setItems(error ? [] : ((data ?? []) as ActionItem[]));
      setItemsLoading(false);
    })();
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="flex flex-col gap-4 p-6" data-page="Dashboard">
      <PendingFactsBanner />
      <UpcomingCallsCard />
      <OpenActionItemsCard items={items} loading={itemsLoading} />
      <RecentRecordingsCard />
    </div>
  );
}

export function PendingFactsBanner() {
  const count = useAuthStore((s) => s.profile?.profileFactsPending.length ?? 0);
  const navigate = useNavigate();
  if (count === 0) return null;
  return (
    <button
      type="button"
      data-testid="pending-facts-banner"
      onClick={() => navigate("/profile-context/review")}
      className="flex items-center gap-2 rounded-lg border border-pendro-spring/30 bg-pendro-spring/5 px-4 py-2 text-left text-sm"
    >
      <Sparkles className="size-4 text-pendro-spring" aria-hidden />
      <span className="text-pendro-cream">
        Pendro picked up {count} new {count === 1 ? "thing" : "things"} about you
      </span>
      <span className="text-muted-foreground">· keep, edit, or drop</span>
      <span className="ml-auto flex items-center gap-1 text-pendro-spring">
        Review <ArrowRight className="size-3" aria-hidden />
      </span>
    </button>
  );
}

export function UpcomingCallsCard() {
  const events = useCalendarStore((s) => s.events);
  const isLoading = useCalendarStore((s) => s.isLoading);
  const navigate = useNavigate();
  const [prepFor, setPrepFor] = useState<CalendarEvent | null>(null);
  const calls = upcomingCalls(events);

  return (
    <Card data-testid="upcoming-calls">
      <CardHeader>
        <div className="flex items-center gap-2">
          <Badge variant="accent">Upcoming</Badge>
          <Badge variant="outline">Encrypted at rest</Badge>
          <Button size="sm" variant="ghost" className="ml-auto" onClick={() => navigate("/calendar")}>
            Open calendar →
          </Button>
        </div>
        <CardTitle>Today and the next {UPCOMING_DAYS} days</CardTitle>
        <CardDescription>One tap to record any of these calls — Pendro picks up the title and lets you attach documents before joining.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {isLoading && calls.length === 0 ? (
          <UpcomingCallsSkeleton />
        ) : calls.length === 0 ? (
          <UpcomingCallsEmpty anyEvents={events.length > 0} />
        ) : (
          calls.map((call) => <UpcomingCallRow key={call.id} event={call} onPrep={() => setPrepFor(call)} />)
        )}
        <VoiceMemoCard />
      </CardContent>
      <MeetingPrepDialog open={prepFor !== null} onOpenChange={(open) => !open && setPrepFor(null)} eventId={prepFor?.id ?? null} eventTitle={prepFor?.title} />
    </Card>
  );
}

export function UpcomingCallRow({ event, onPrep }: { event: CalendarEvent; onPrep(): void }) {
  const { busy, press } = useRecordCallPress();
  const minutes = minutesOf((event.endsAt.getTime() - event.startsAt.getTime()) / 1000);
  const record = recordCallButton(event);
  const source = CALENDAR_SOURCE_LABELS[event.source];
  return (
    // Too narrow for one line (zoomed in), the buttons wrap below rather than squeezing the title out.
    <div className="flex flex-wrap items-center gap-x-4 gap-y-2 rounded-lg border border-border px-3 py-2" data-testid="upcoming-call">
      <div className="w-20 shrink-0">
        <div className="text-sm font-medium text-pendro-cream">{formatTime(event.startsAt)}</div>
        <div className="text-xs text-muted-foreground">{formatDayLabel(event.startsAt)}</div>
      </div>
      <div className="min-w-32 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm text-pendro-cream" data-testid="call-title">
            {event.title || "Untitled event"}
          </span>
          {event.meetingUrl && (
            <span
              title="Online meeting link detected"
              aria-label="Online meeting link available"
              className="inline-flex items-center gap-0.5 rounded border border-border px-1 text-[10px] text-muted-foreground"
            >
              <Link2 className="size-3" aria-hidden />
              link
            </span>
          )}
        </div>
        <div className="text-xs text-muted-foreground" data-testid="call-details">
          {minutes} min{source ? ` · ${source}` : ""}
        </div>
      </div>
      <Button size="sm" variant="outline" title="See what Pendro knows about who you're meeting" onClick={onPrep}>
        Prep
      </Button>
      <Button size="sm" title={record.tooltip} disabled={busy} onClick={() => press(event)}>
        <Mic className="size-3" aria-hidden />
        {record.label}
      </Button>
    </div>
  );
}

export function UpcomingCallsEmpty({ anyEvents }: { anyEvents: boolean }) {
  const navigate = useNavigate();
  const recordNow = (
    <Button size="sm" onClick={() => useRecordLauncherStore.getState().open()}>
      Record now
    </Button>
  );
  return (
    <div className="flex flex-col items-start gap-2 rounded-lg border border-dashed border-border p-4" data-testid="upcoming-empty">
      <CalendarDays className="size-5 text-muted-foreground" aria-hidden />
      <div className="text-sm font-medium text-pendro-cream">{anyEvents ? `No meetings in the next ${UPCOMING_DAYS} days` : "No calendar connected yet"}</div>
      <div className="text-xs text-muted-foreground">
        {anyEvents ? "You can still record an ad-hoc meeting whenever you need to." : "Connect Google Calendar or Outlook so your upcoming calls show up here."}
      </div>
      <div className="flex gap-2">
        {recordNow}
        {!anyEvents && (
          <Button size="sm" variant="outline" onClick={() => navigate("/settings")}>
            Connect calendar
          </Button>
        )}
      </div>
    </div>
  );
}

export function UpcomingCallsSkeleton() {
  return (
    <>
      {[0, 1, 2].map((i) => (
        <div key={i} data-testid="upcoming-skeleton" aria-hidden className="h-14 animate-pulse rounded-lg bg-pendro-surface-2" />
      ))}
    </>
  );
}

export function VoiceMemoCard() {
  const [busy, setBusy] = useState(false);
  const navigate = useNavigate();
  const start = async () => {
    if (busy) return;
    setBusy(true);
    try {
      // One recording at a time: a second "recording" row could never be started and would be reaped as failed.
      if (await getCurrentSessionMeetingId().catch(() => null)) {
        toast.error("Couldn't start voice memo", "recording is already in progress");
        return;
      }
      const meeting = await useMeetingsStore.getState().createMeeting({ title: "Voice memo", kind: "solo" });
      navigate(`/meeting/${meeting.id}`);
    } catch (error) {
      toast.error("Couldn't start voice memo", error instanceof Error ? error.message : "Unknown error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="mt-2 flex items-center gap-3 rounded-lg bg-pendro-surface-2 px-3 py-2" data-testid="voice-memo">
      <Mic className="size-4 text-pendro-spring" aria-hidden />
      <div className="flex-1">
        <div className="text-sm text-pendro-cream">Voice memo</div>
        <div className="text-xs text-muted-foreground">Solo dictation · auto-captures tasks</div>
      </div>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void start()}>
        {busy && <Loader2 className="size-3 animate-spin" aria-hidden />}
        Start
      </Button>
    </div>
  );
}

function OpenActionItemsCard({ items, loading }: { items: ActionItem[]; loading: boolean }) {
  const navigate = useNavigate();
  return (
    <Card data-testid="open-action-items">
      <CardHeader className="flex flex-row items-start justify-between gap-2">
        <div>
          <CardTitle>Open action items</CardTitle>
          <CardDescription>Things to follow up on from your recent meetings</CardDescription>
        </div>
        <Button size="sm" variant="ghost" onClick={() => navigate("/tasks")}>
          View all
        </Button>
      </CardHeader>
      <CardContent className="flex flex-col gap-1">
        {loading ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" aria-hidden />
            Loading…
          </div>
        ) : items.length === 0 ? (
          <p className="text-sm text-muted-foreground">No open action items. Record a meeting to surface some.</p>
        ) : (
          items.map((item) => <OpenActionItemRow key={item.id} item={item} />)
        )}
      </CardContent>
    </Card>
  );
}

export function OpenActionItemRow({ item }: { item: ActionItem }) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      data-testid="open-action-item"
      onClick={() => navigate(`/meeting/${item.meeting_id}`)}
      className="flex flex-col items-start gap-0.5 rounded-md px-2 py-1.5 text-left hover:bg-pendro-surface-2"
    >
      <span className="text-sm text-pendro-cream">{item.title}</span>
      <span className="flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="action-item-details">
        <span className={cn("inline-block size-1.5 rounded-full", PRIORITY_DOT[item.priority])} aria-hidden />
        {item.meetings?.title || "Untitled meeting"}
        {item.proposed_due_at && ` · ${formatDayLabel(item.proposed_due_at)}`}
      </span>
    </button>
  );
}

const recordingDate = (m: Meeting) => m.recording_started_at ?? m.starts_at ?? m.created_at;

/** The tile's line; a paused meeting of someone else's offers no resuming. */
export function recordingLine(meeting: Meeting, own: boolean): string {
  const seconds = meeting.duration_seconds ?? 0;
  if (meeting.status === "failed") return "Didn't finish saving — tap to review";
  if (meeting.status === "paused") return `${own ? "Paused · tap to resume" : "Paused"}${seconds > 0 ? ` · ${minutesOf(seconds)}m so far` : ""}`;
  const at = new Date(recordingDate(meeting));
  return `${formatDayLabel(at)} · ${formatTime(at)}${seconds > 0 ? ` · ${minutesOf(seconds)}m` : ""}`;
}

const RECORDING_ICONS = { failed: AlertTriangle, paused: Pause, completed: Play } as const;

function RecentRecordingsCard() {
  const meetings = useMeetingsStore((s) => s.meetings);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const navigate = useNavigate();
  const recent = meetings.filter((m) => RECENT_STATUSES.includes(m.status)).slice(0, RECENT_RECORDINGS_LIMIT);
  return (
    <Card data-testid="recent-recordings">
      <CardHeader className="flex flex-row items-start justify-between gap-2">
        <CardTitle>Recent recordings</CardTitle>
        <Button size="sm" variant="ghost" onClick={() => navigate("/meetings")}>
          View all
        </Button>
      </CardHeader>
      <CardContent>
        {recent.length === 0 ? (
          <p className="text-sm text-muted-foreground">No recordings yet. Start one above.</p>
        ) : (
          <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
            {recent.map((meeting) => {
              const Icon = RECORDING_ICONS[meeting.status as keyof typeof RECORDING_ICONS];
              return (
                <button
                  key={meeting.id}
                  type="button"
                  data-testid="recent-recording"
                  onClick={() => navigate(`/meeting/${meeting.id}`)}
                  className="flex flex-col items-start gap-1 rounded-lg border border-border p-3 text-left hover:bg-pendro-surface-2"
                >
                  <Icon className={cn("size-4", meeting.status === "failed" ? "text-amber-400" : "text-pendro-spring")} aria-hidden />
                  <span className="w-full truncate text-sm text-pendro-cream">{meeting.title || "Untitled meeting"}</span>
                  <span className="text-xs text-muted-foreground" data-testid="recording-line">
                    {recordingLine(meeting, meeting.owner_id === userId)}
                  </span>
                </button>
              );
            })}
          </div>
        )}
      </CardContent>
    </Card>
  );
}
