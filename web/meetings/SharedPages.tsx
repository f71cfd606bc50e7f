// What others shared with the user: the inbox and one shared meeting, read-only.
import { useEffect, useMemo, useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { AlertCircle, ArrowLeft, Ban, ChevronRight, Clock, Eye, Inbox, Loader2, Mail, Search, Sparkles } from "lucide-react";
import { supabase } from "../core/backend/client";
import { formatDayLabel, formatTime } from "../core/lib/format";
import { useLatestLoad } from "../core/lib/latest-load";
import { errorMessage } from "../core/lib/errors";
import { cn } from "../core/lib/cn";
import { Avatar, AvatarFallback, Badge, Button, Card, CardContent, Input, LogoMark } from "../core/ui";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { readTranscripts, speakerOf, type TranscriptChunk } from "../shared/meetings/transcript-lines";
import { useSharesStore, type MeetingShare } from "./shares-store";
import { initialsFromEmail, isUnreadShare, mailtoHref, shareAgeBucket } from "./share-text";
import { meetingStart, stringItems, type Summary } from "./review-text";

/** The shared transcript as text: one "speaker: text" line per row, the sharer's side under the sharer's address. */
export function sharedTranscriptText(rows: readonly TranscriptChunk[], sharer: string | null): string {
  return rows.map((r) => `${speakerOf(r, { owns: false, ownerName: sharer ?? "The sharer" })}: ${r.text}`).join("\n");
}

export const SHARE_NOT_FOUND = "This share doesn't exist, or it's been revoked, or it's not for you.";

export function SharedInboxRow({ share, title, sender = null }: { share: MeetingShare; title: string; sender?: string | null }) {
  const revoked = share.status === "revoked";
  const unread = isUnreadShare(share);
  const created = new Date(share.created_at);
  const content = (
    <>
      <div className="relative">
        <Avatar className="size-9">
          <AvatarFallback>{sender ? initialsFromEmail(sender) : "?"}</AvatarFallback>
        </Avatar>
        {unread && <span className="absolute right-0 top-0 size-2.5 rounded-full bg-pendro-spring" data-testid="unread-dot" aria-label="Unread" />}
      </div>
      <div className="min-w-0 flex-1">
        <p className="flex items-center gap-1 text-xs text-muted-foreground">
          {sender && <span data-testid="inbox-sender">{sender} ·</span>}
          <Clock className="size-3" aria-hidden /> {formatDayLabel(created)} {formatTime(created)}
        </p>
        <p className={cn("truncate text-sm", unread ? "font-semibold" : "font-normal")} data-testid="inbox-title">
          {title}
        </p>
        {share.message && !revoked && <p className="truncate text-xs italic text-muted-foreground">"{share.message}"</p>}
        <div className="mt-1 flex flex-wrap gap-1">
          {share.scope_summary && <Badge variant="secondary">Summary</Badge>}
          {share.scope_transcript && (
            <>
              <Badge variant="secondary">Transcript</Badge>
              <Badge variant="accent">
                <Sparkles className="size-3" aria-hidden /> Ask Pendro
              </Badge>
            </>
          )}
          {revoked ? (
            <Badge variant="danger">
              <Ban className="size-3" aria-hidden /> Revoked
            </Badge>
          ) : share.view_count > 0 ? (
            <Badge variant="outline">
              <Eye className="size-3" aria-hidden /> Viewed {share.view_count}×
            </Badge>
          ) : (
            <Badge variant="outline">New</Badge>
          )}
        </div>
      </div>
      {!revoked && <ChevronRight className="size-4 text-muted-foreground" aria-hidden />}
    </>
  );
  const row = "flex items-center gap-3 px-4 py-3";
  return revoked ? (
    <div className={cn(row, "pointer-events-none opacity-50")} aria-disabled="true" data-testid="inbox-row">
      {content}
    </div>
  ) : (
    <Link to={`/shared/${share.id}`} className={cn(row, "hover:bg-pendro-surface-2")} data-testid="inbox-row">
      {content}
    </Link>
  );
}

/** The sharers' addresses, as a recipient may read them of their profiles. */
function useSenders(shares: MeetingShare[]): Record<string, string> {
  const [senders, setSenders] = useState<Record<string, string>>({});
  const owners = [...new Set(shares.map((s) => s.owner_id))].sort().join(",");
  useEffect(() => {
    if (!owners) return;
    let current = true;
    // A recipient may read only the address of a sharer's profile, found by id: one read per sharer.
    void Promise.all(
      owners.split(",").map(async (id) => {
        const row = await quietly(supabase.from("profiles").select("email").eq("id", id).maybeSingle<{ email: string | null }>());
        return [id, row?.email ?? null] as const;
      }),
    ).then((pairs) => {
      if (!current) return;
      const found: Record<string, string> = {};
      for (const [id, email] of pairs) if (email) found[id] = email;
      setSenders(found);
    });
    return () => {
      current = false;
    };
  }, [owners]);
  return senders;
}

/** The shared meetings' titles, read as the recipient may read them (a revoked or expired share's meeting is not). */
function useSharedTitles(shares: MeetingShare[]): Record<string, string> {
  const [titles, setTitles] = useState<Record<string, string>>({});
  const ids = [...new Set(shares.map((s) => s.meeting_id))].sort().join(",");
  useEffect(() => {
    if (!ids) return;
    let current = true;
    void quietly(supabase.from("meetings").select("id, title").in("id", ids.split(","))).then((rows) => {
      if (!current) return;
      const found: Record<string, string> = {};
      for (const row of (rows ?? []) as { id: string; title: unknown }[])
        if (typeof row.title === "string" && row.title.trim() !== "") found[row.id] = row.title;
      setTitles(found);
    });
    return () => {
      current = false;
    };
  }, [ids]);
  return titles;
}

export function SharedInboxPage() {
  const incoming = useSharesStore((s) => s.incoming);
  const isLoading = useSharesStore((s) => s.isLoading);
  const meetings = useMeetingsStore((s) => s.meetings);
  const [filter, setFilter] = useState<"all" | "unread">("all");
  const [search, setSearch] = useState("");

  useEffect(() => {
    void useSharesStore.getState().loadShares();
  }, []);

  const unread = incoming.filter(isUnreadShare).length;
  const available = incoming.filter((s) => s.status !== "revoked").length;
  const groups = useMemo(() => {
    const query = search.trim().toLowerCase();
    const visible = incoming
      .filter((s) => filter === "all" || isUnreadShare(s))
      .filter((s) => query === "" || s.recipient_email.toLowerCase().includes(query) || (s.message ?? "").toLowerCase().includes(query))
      .sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));
    const out: { label: string; shares: MeetingShare[] }[] = [];
    for (const share of visible) {
      const label = shareAgeBucket(share.created_at);
      const group = out.find((g) => g.label === label);
      if (group) group.shares.push(share);
      else out.push({ label, shares: [share] });
    }
    return out;
  }, [incoming, filter, search]);

  const senders = useSenders(incoming);
  const sharedTitles = useSharedTitles(incoming);
  const titleOf = (share: MeetingShare) => sharedTitles[share.meeting_id] ?? meetings.find((m) => m.id === share.meeting_id)?.title ?? "Shared meeting";
  const segment = (active: boolean) => cn("rounded-md px-3 py-1 text-sm", active ? "bg-pendro-surface-3 text-foreground" : "text-muted-foreground");

  let body;
  if (isLoading && incoming.length === 0) {
    body = (
      <Card>
        <CardContent className="flex items-center gap-2 p-6 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" aria-hidden /> Loading shares…
        </CardContent>
      </Card>
    );
  } else if (groups.length === 0) {
    body = (
      <Card>
        <CardContent className="flex flex-col items-center gap-2 p-8 text-center">
          <Inbox className="size-6 text-muted-foreground" aria-hidden />
          <p className="text-sm font-medium">{filter === "unread" ? "No unread shares" : "Nothing shared yet"}</p>
          <p className="text-sm text-muted-foreground">
            When someone shares a meeting with you on Pendro, it lands here. You can read the summary and (if granted) browse the transcript.
          </p>
        </CardContent>
      </Card>
    );
  } else {
    body = groups.map((group) => (
      <section key={group.label} className="flex flex-col gap-2" data-testid="inbox-group">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">
          {group.label} · {group.shares.length}
        </h2>
        <Card className="divide-y divide-border">
          {group.shares.map((share) => (
            <SharedInboxRow key={share.id} share={share} title={titleOf(share)} sender={senders[share.owner_id] ?? null} />
          ))}
        </Card>
      </section>
    ));
  }

  return (
    <div className="flex flex-col gap-5 p-6">
      <header className="flex items-center gap-3">
        <Inbox className="size-5 text-pendro-spring" aria-hidden />
        <div>
          <h1 className="text-lg font-semibold">Shared with me</h1>
          <p className="text-sm text-muted-foreground" data-testid="inbox-summary">
            {available === 0
              ? "Nothing's been shared with you yet."
              : `${available} meeting${available === 1 ? "" : "s"} shared with you${unread > 0 ? ` · ${unread} unread` : ""}.`}
          </p>
        </div>
      </header>
      <div className="flex flex-wrap items-center gap-3">
        <div className="flex rounded-lg border border-border p-0.5" role="group" aria-label="Filter shares">
          <button type="button" aria-pressed={filter === "all"} className={segment(filter === "all")} onClick={() => setFilter("all")}>
            All · {incoming.length}
          </button>
          <button type="button" aria-pressed={filter === "unread"} className={segment(filter === "unread")} onClick={() => setFilter("unread")}>
            Unread · {unread}
          </button>
        </div>
        <div className="relative min-w-64 flex-1">
          <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            aria-label="Search shared meetings"
            placeholder="Search by sender or message"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
      </div>
      {body}
    </div>
  );
}

export function ShareRevokedScreen({ meetingTitle }: { meetingTitle: string | null }) {
  const navigate = useNavigate();
  return (
    <div className="flex flex-col items-center gap-3 p-10 text-center">
      <Ban className="size-8 text-destructive" aria-hidden />
      <h1 className="text-lg font-semibold">Access revoked</h1>
      <p className="text-sm text-muted-foreground">
        The sender revoked access to {meetingTitle !== null ? `"${meetingTitle}"` : "this meeting"}. The contents are no longer available.
      </p>
      <Button variant="outline" onClick={() => navigate("/shared")}>
        Back to inbox
      </Button>
    </div>
  );
}

interface SharedContent {
  share: MeetingShare;
  meeting: Meeting | null;
  summary: Summary | null;
  rows: TranscriptChunk[];
  sharer: string | null;
}

type PageState = { kind: "loading" } | { kind: "error"; text: string } | { kind: "loaded"; content: SharedContent };

/** A read whose failure only leaves its piece out. */
const quietly = async <T,>(read: PromiseLike<{ data: T | null; error: unknown }>): Promise<T | null> => {
  try {
    const { data, error } = await read;
    return error ? null : data;
  } catch {
    return null;
  }
};

async function loadSharedMeeting(id: string): Promise<PageState> {
  const { data, error } = await supabase.from("meeting_shares").select("*").eq("id", id).maybeSingle<MeetingShare>();
  if (error) return { kind: "error", text: error.message };
  if (!data) return { kind: "error", text: SHARE_NOT_FOUND };
  const share = data;
  // A revoked or expired share opens nothing more: the meeting's read then expects no row.
  const closed = share.status === "revoked" || share.revoked_at !== null || (share.expires_at !== null && Date.parse(share.expires_at) <= Date.now());
  if (closed) {
    const meeting = await quietly(supabase.from("meetings").select("*").eq("id", share.meeting_id).maybeSingle<Meeting>());
    return { kind: "loaded", content: { share: { ...share, status: "revoked" }, meeting, summary: null, rows: [], sharer: null } };
  }
  const [meeting, summary, rows, sharer] = await Promise.all([
    quietly(supabase.from("meetings").select("*").eq("id", share.meeting_id).maybeSingle<Meeting>()),
    share.scope_summary ? quietly(supabase.from("summaries").select("*").eq("meeting_id", share.meeting_id).maybeSingle<Summary>()) : null,
    share.scope_transcript ? readTranscripts(share.meeting_id) : null,
    quietly(supabase.from("profiles").select("email").eq("id", share.owner_id).maybeSingle<{ email: string | null }>()),
  ]);
  return {
    kind: "loaded",
    content: { share, meeting, summary, rows: rows ?? [], sharer: typeof sharer?.email === "string" && sharer.email !== "" ? sharer.email : null },
  };
}

function SharedMeetingView({ content }: { content: SharedContent }) {
  const navigate = useNavigate();
  const { share, meeting, summary, rows, sharer } = content;
  const created = new Date(share.created_at);
  const decisions = stringItems(summary?.decisions);
  const questions = stringItems(summary?.open_questions);
  const start = meeting ? meetingStart(meeting) : null;
  const minutes = meeting?.duration_seconds ? Math.round(meeting.duration_seconds / 60) : null;
  const ask = sharer
    ? ` Ask ${sharer} to open the meeting once and a summary will be created.`
    : " Ask them to open the meeting once and a summary will be created.";
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <div>
        <Button variant="ghost" size="sm" onClick={() => navigate("/shared")}>
          <ArrowLeft className="size-4" aria-hidden /> Shared with me
        </Button>
      </div>
      <Card>
        <CardContent className="flex items-center gap-3 p-4">
          <Avatar>
            <AvatarFallback>{sharer ? initialsFromEmail(sharer) : "?"}</AvatarFallback>
          </Avatar>
          <div className="min-w-0 flex-1">
            <p className="text-[11px] uppercase tracking-wide text-muted-foreground">Shared with you</p>
            <p className="truncate text-sm font-medium" data-testid="sharer">
              {sharer ?? "A Pendro user"}
            </p>
            <p className="text-xs text-muted-foreground">
              {formatDayLabel(created)} {formatTime(created)}
            </p>
          </div>
          {sharer && (
            <Button variant="outline" size="sm" asChild>
              <a href={mailtoHref(sharer)}>
                <Mail className="size-4" aria-hidden /> Email back
              </a>
            </Button>
          )}
        </CardContent>
      </Card>
      {share.message && (
        <div>
          <p className="text-[11px] uppercase tracking-wide text-muted-foreground">Personal note</p>
          <p className="text-sm italic">"{share.message}"</p>
        </div>
      )}
      {meeting && start && (
        <div>
          <p className="flex items-center gap-1 text-xs text-muted-foreground" data-testid="shared-when">
            <Clock className="size-3" aria-hidden /> {formatDayLabel(start)} · {formatTime(start)}
            {minutes !== null && ` · ${minutes}m`}
          </p>
          <h1 className="text-xl font-semibold">{meeting.title}</h1>
        </div>
      )}
      {share.scope_summary && (
        <Card data-testid="shared-summary">
          <CardContent className="flex flex-col gap-2 p-4">
            <h2 className="text-sm font-semibold">Summary</h2>
            {summary?.summary_text ? (
              <p className="whitespace-pre-wrap text-sm">{summary.summary_text}</p>
            ) : (
              <p className="rounded-lg border border-dashed border-border p-3 text-sm text-muted-foreground">
                The owner hasn't generated a summary for this meeting yet.{ask}
              </p>
            )}
          </CardContent>
        </Card>
      )}
      {share.scope_summary && decisions.length > 0 && (
        <Card>
          <CardContent className="p-4">
            <h2 className="text-sm font-semibold">Decisions</h2>
            <ul className="list-disc pl-5 text-sm">
              {decisions.map((d, i) => (
                <li key={i}>{d}</li>
              ))}
            </ul>
          </CardContent>
        </Card>
      )}
      {share.scope_summary && questions.length > 0 && (
        <Card>
          <CardContent className="p-4">
            <h2 className="text-sm font-semibold">Open questions</h2>
            <ul className="list-disc pl-5 text-sm">
              {questions.map((q, i) => (
                <li key={i}>{q}</li>
              ))}
            </ul>
          </CardContent>
        </Card>
      )}
      {share.scope_transcript && (
        <Card data-testid="shared-transcript">
          <CardContent className="flex flex-col gap-2 p-4">
            <div className="flex items-center justify-between">
              <h2 className="text-sm font-semibold">Transcript</h2>
              <Badge variant="outline">Read-only · {rows.length} chunks</Badge>
            </div>
            {rows.length === 0 ? (
              <p className="text-sm text-muted-foreground">No transcript captured for this meeting.</p>
            ) : (
              <pre className="max-h-[420px] overflow-auto whitespace-pre-wrap font-mono text-xs">{sharedTranscriptText(rows, sharer)}</pre>
            )}
          </CardContent>
        </Card>
      )}
      <p className="text-xs text-muted-foreground">
        <em>Encrypted at rest.</em> The sender can revoke this share at any time, and every view is logged.
      </p>
      <footer className="flex items-center gap-2 text-xs text-muted-foreground">
        <LogoMark size={12} /> Shared via Pendro
      </footer>
    </div>
  );
}

export function SharedMeetingPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [state, setState] = useState<PageState>({ kind: "loading" });
  const loads = useLatestLoad();

  useEffect(() => {
    const current = loads.start();
    setState({ kind: "loading" });
    void loadSharedMeeting(id)
      .catch((failure: unknown): PageState => ({ kind: "error", text: errorMessage(failure) }))
      .then((next) => {
        if (!current()) return;
        setState(next);
        // Not waited for; a failed view call is logged by the store.
        if (next.kind === "loaded" && next.content.share.status !== "revoked")
          void useSharesStore
            .getState()
            .recordIncomingView(next.content.share.id)
            .catch((failure: unknown) => console.warn("reloading shares after a view failed", failure));
      });
  }, [id, loads]);

  if (state.kind === "loading") {
    return (
      <div className="flex justify-center p-10" aria-busy="true">
        <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
      </div>
    );
  }
  if (state.kind === "error") {
    return (
      <div className="flex flex-col items-center gap-3 p-10 text-center">
        <AlertCircle className="size-8 text-destructive" aria-hidden />
        <p className="text-sm" data-testid="share-error">
          {state.text || "Couldn't load this share."}
        </p>
        <Button variant="outline" onClick={() => navigate("/shared")}>
          Back to inbox
        </Button>
      </div>
    );
  }
  if (state.content.share.status === "revoked") return <ShareRevokedScreen meetingTitle={state.content.meeting?.title ?? null} />;
  return <SharedMeetingView content={state.content} />;
}
