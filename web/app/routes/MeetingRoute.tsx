// The one address of a meeting: the live page while it records, a waiting
// screen while the backend works on it, and what there is of it afterwards;
// an id that is no meeting may be a calendar event's.
import { Suspense, useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { CalendarDays, Loader2, Sparkles } from "lucide-react";
import { Button } from "../../core/ui";
import { supabase } from "../../core/backend/client";
import { useMeetingsStore, type Meeting } from "../../shared/meetings/meetings-store";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";
import { LiveRecordingPage } from "../../recording";
import { openMeetingLink, safeMeetingUrl } from "../../shared/meetings/meeting-link";
import { MeetingReviewPage, useMeetingOwnerName } from "../../meetings";
import { useAuthStore } from "../../core/auth/store";
import { itemDocumentTitle, useDocumentTitle } from "../../core/lib/page-arrival";

export const MEETING_POLL_INTERVAL_MS = 2_000;
/** Statuses shown after the recording; anything not listed here is the live page's. */
const REVIEW_STATUSES = new Set(["completed", "failed", "scheduled", "discarded"]);

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="flex h-screen flex-col items-center justify-center gap-3 p-8 text-center">{children}</div>;
}

function Spinner() {
  return (
    <div className="flex h-screen items-center justify-center" role="status" aria-label="Loading">
      <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
    </div>
  );
}

export function ProcessingScreen({ title }: { title: string | null }) {
  return (
    <Centered>
      <Sparkles className="size-8 animate-pulse text-primary" aria-hidden />
      <h1 className="text-lg font-semibold">{title || "Untitled meeting"}</h1>
      <p className="text-sm text-muted-foreground">Transcribing and summarizing your recording…</p>
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <Loader2 className="size-3 animate-spin" aria-hidden /> Hang tight — this usually takes 30–60 seconds.
      </p>
    </Centered>
  );
}

/** Someone else's meeting being recorded: what the viewer may read of it, and no capture on this machine. */
export function BeingRecordedScreen({ meeting }: { meeting: Meeting }) {
  const navigate = useNavigate();
  const owner = useMeetingOwnerName(meeting.owner_id, meeting.workspace_id ?? null);
  return (
    <Centered>
      <div data-testid="being-recorded" className="flex flex-col items-center gap-3">
        <h1 className="text-lg font-semibold">{meeting.title || "Untitled meeting"}</h1>
        <p className="text-sm text-muted-foreground">Being recorded by {owner ?? "its owner"}</p>
        <Button variant="ghost" onClick={() => navigate("/")}>
          Back to dashboard
        </Button>
      </div>
    </Centered>
  );
}

interface CalendarEventRow {
  title: string | null;
  metadata: unknown;
}

export function CalendarEventStub({ id }: { id: string | undefined }) {
  const navigate = useNavigate();
  const [event, setEvent] = useState<CalendarEventRow | null | undefined>(id ? undefined : null);
  useEffect(() => {
    if (!id) return;
    let current = true;
    void Promise.resolve(supabase.from("calendar_events").select("title, metadata").eq("id", id).maybeSingle<CalendarEventRow>()).then(
      ({ data, error }) => current && setEvent(error ? null : data),
      () => current && setEvent(null),
    );
    return () => {
      current = false;
    };
  }, [id]);

  useDocumentTitle(event ? itemDocumentTitle(event.title || "Calendar event") : null);
  if (event === undefined) return <Spinner />;
  const back = (
    <Button variant="ghost" onClick={() => navigate("/")}>
      Back to dashboard
    </Button>
  );
  if (event === null)
    return (
      <Centered>
        <h1 className="text-lg font-semibold">Couldn't open this meeting</h1>
        <p className="text-sm text-muted-foreground">It may have been deleted, or you don't have access to it.</p>
        {back}
      </Centered>
    );
  const link = safeMeetingUrl(event.metadata);
  return (
    <Centered>
      <CalendarDays className="size-8 text-muted-foreground" aria-hidden />
      <h1 className="text-lg font-semibold">{event.title || "Calendar event"}</h1>
      <p className="text-sm text-muted-foreground">This calendar event doesn't have a recording yet.</p>
      <div className="flex gap-2">
        {link && (
          <Button variant="secondary" onClick={() => void openMeetingLink(link)}>
            Join meeting
          </Button>
        )}
        <Button onClick={() => useRecordLauncherStore.getState().quickStart(event.title ? event.title : null)}>Start recording</Button>
      </div>
      {back}
    </Centered>
  );
}

export function MeetingRoute() {
  const { id } = useParams();
  const row = useMeetingsStore((s) => (id ? s.meetings.find((m) => m.id === id) : undefined));
  const [looked, setLooked] = useState<string | null>(null);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  // Whatever the meeting's state shows (the waiting screen too), the window is titled by the meeting.
  useDocumentTitle(row ? itemDocumentTitle(row.title || "Untitled meeting") : null);

  useEffect(() => {
    if (!id || row) return;
    let current = true;
    void useMeetingsStore
      .getState()
      .getMeeting(id)
      .finally(() => current && setLooked(id));
    return () => {
      current = false;
    };
  }, [id, row]);

  const processing = row?.status === "processing";
  useEffect(() => {
    if (!id || !processing) return;
    const timer = setInterval(() => {
      void Promise.resolve(supabase.from("meetings").select("*").eq("id", id).maybeSingle<Meeting>()).then(
        ({ data }) => data && useMeetingsStore.getState().upsertMeeting(data),
        () => undefined,
      );
    }, MEETING_POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [id, processing]);

  if (!id) return <CalendarEventStub id={undefined} />;
  if (!row) return looked === id ? <CalendarEventStub key={id} id={id} /> : <Spinner />;
  if (row.status === "processing") return <ProcessingScreen title={row.title} />;
  if (REVIEW_STATUSES.has(row.status))
    return (
      <Suspense fallback={<Spinner />}>
        <MeetingReviewPage key={id} />
      </Suspense>
    );
  // The live page and its automatic start are the owner's alone.
  if (row.owner_id !== userId) return <BeingRecordedScreen meeting={row} />;
  return (
    <Suspense fallback={<Spinner />}>
      <LiveRecordingPage key={id} meetingId={id} />
    </Suspense>
  );
}
