// A meeting once it is no longer recording: its summary, action items and transcript.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { AlertTriangle, ArrowLeft, FileText, Loader2 } from "lucide-react";
import { supabase } from "../core/backend/client";
import { toastEdgeError } from "../core/backend/toast-edge-error";
import { useAuthStore } from "../core/auth/store";
import { toast } from "../core/toast/store";
import { formatDayLabel, formatTime } from "../core/lib/format";
import { useBackNavigation } from "../core/lib/back-navigation";
import { useLatestLoad } from "../core/lib/latest-load";
import { errorMessage } from "../core/lib/errors";
import { Badge, Button, Card, CardContent, LogoMark } from "../core/ui";
import { useMeetingsStore, type Meeting } from "../shared/meetings/meetings-store";
import { readTranscripts, type TranscriptChunk } from "../shared/meetings/transcript-lines";
import { useCalendarStore, useTasksStore, type Task } from "../tasks";
import { ComposeEmailDialog } from "../ask";
import { ActionItemRow, ActionItemsCard } from "./ActionItemRow";
import { useMeetingOwnerName } from "./owner-name";
import { MeetingTitleEditor } from "./MeetingTitleEditor";
import { MeetingVisibilityControl } from "./MeetingVisibilityControl";
import {
  CrmUpdatesPanel,
  MeetingDocumentsCard,
  MeetingPeoplePanel,
  MeetingSkillsSlot,
  ResearchPanel,
  ScheduleFollowUpDialog,
} from "./slots";
import { MeetingSharesCard, ShareDialog } from "./sharing";
import { AskMeetingDrawer, MeetingAskPanel } from "./MeetingAsk";
import {
  conflictDescription,
  fallbackEmailDraft,
  hasTimeOfDay,
  holdStart,
  isEmailItem,
  matchParticipantEmail,
  rebuildStates,
  soloCapturedDescription,
  type ActionItem,
  type ActionItemState,
} from "./action-items";
import { buildRecapText, meetingMinutes, meetingStart, oneSidedText, peopleLabel, stringItems, untranscribedText, wordCount, type Summary } from "./review-text";

interface Draft {
  to: string;
  subject: string;
  body: string;
  itemId: string | null;
}

const readItems = async (id: string): Promise<ActionItem[]> => {
  const { data, error } = await supabase.from("action_items").select("*").eq("meeting_id", id).order("created_at", { ascending: true });
  return error ? [] : ((data ?? []) as ActionItem[]);
};

const failureText = (error: { message?: string } | null | undefined) => error?.message || "Try again in a moment.";

/** Update one action item; a row the caller may not change comes back empty, which is a failure too. */
async function updateItem(id: string, patch: Record<string, unknown>): Promise<string | null> {
  try {
    const { data, error } = await supabase.from("action_items").update(patch).eq("id", id).select("id");
    if (error) return failureText(error);
    return data && data.length > 0 ? null : "Try again in a moment.";
  } catch (failure) {
    return errorMessage(failure) || "Try again in a moment.";
  }
}

const taskFor = (itemId: string): Task | undefined => useTasksStore.getState().tasks.find((t) => t.sourceActionItemId === itemId);
const holdFor = (itemId: string) => useCalendarStore.getState().events.find((e) => e.sourceActionItemId === itemId);

/** Removes the task and the hold an accept made before its item's write was refused, so a retry makes them once. */
async function undoMade(made: { task: string | null; hold: string | null }): Promise<void> {
  const remove = async (table: string, id: string | null, reload: () => Promise<void>) => {
    if (!id) return;
    try {
      const { error } = await supabase.from(table).delete().eq("id", id);
      if (error) console.warn(`removing the ${table} row of a refused accept failed`, error);
    } catch (failure) {
      console.warn(`removing the ${table} row of a refused accept failed`, failure);
    }
    await reload().catch(() => undefined);
  };
  await Promise.all([
    remove("tasks", made.task, () => useTasksStore.getState().load()),
    remove("calendar_events", made.hold, () => useCalendarStore.getState().load()),
  ]);
}

function StatusCard({ title, text, spinning }: { title: string; text: string; spinning?: boolean }) {
  return (
    <Card data-testid="status-card">
      <CardContent className="flex items-start gap-3 pt-5">
        {spinning ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <AlertTriangle className="size-4" aria-hidden />}
        <div>
          <p className="text-sm font-medium">{title}</p>
          <p className="text-sm text-muted-foreground">{text}</p>
        </div>
      </CardContent>
    </Card>
  );
}

function SummaryStatTile({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded-lg border border-border p-3" data-testid={`tile-${label}`}>
      <p className="text-[10px] uppercase tracking-wide text-muted-foreground">{label}</p>
      <p className="text-2xl font-semibold">{value}</p>
    </div>
  );
}

export function MeetingReviewPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const back = useBackNavigation("/meetings");
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const storeRow = useMeetingsStore((s) => s.meetings.find((m) => m.id === id));

  const [meeting, setMeeting] = useState<Meeting | null>(null);
  const [summary, setSummary] = useState<Summary | null>(null);
  const [states, setStates] = useState<ActionItemState[]>([]);
  const [chunks, setChunks] = useState<TranscriptChunk[]>([]);
  const [loading, setLoading] = useState(true);
  const [summarizing, setSummarizing] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const [askOpen, setAskOpen] = useState(false);
  const [followUpOpen, setFollowUpOpen] = useState(false);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [composeOpen, setComposeOpen] = useState(false);
  const [drafting, setDrafting] = useState<string | null>(null);

  const loads = useLatestLoad();
  const summarized = useRef<string | null>(null);
  const shownId = useRef(id);
  shownId.current = id;
  const statesRef = useRef(states);
  statesRef.current = states;
  const autoApplied = useRef(new Set<string>());
  const mounted = useRef(true);

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    void (async () => {
      const [loaded, summaryRead, items, chunkRead] = await Promise.all([
        storeRow ? Promise.resolve(storeRow) : useMeetingsStore.getState().getMeeting(id).catch(() => null),
        Promise.resolve(supabase.from("summaries").select("*").eq("meeting_id", id).maybeSingle<Summary>()).catch((failure: unknown) => ({ data: null, error: { message: errorMessage(failure) } })),
        readItems(id).catch(() => []),
        readTranscripts(id),
      ]);
      if (!current()) return;
      const nextChunks = chunkRead ?? [];
      const nextSummary = summaryRead.error ? null : summaryRead.data;
      setMeeting(loaded);
      setSummary(nextSummary);
      setStates((prev) => rebuildStates(prev, items));
      setChunks(nextChunks);
      setLoading(false);
      // A failed read is no missing summary: asking then could bill a second one.
      const wanted =
        loaded !== null &&
        // Only the owner's review asks for a summary: a viewer's ask would bill or fail on their account.
        loaded.owner_id === useAuthStore.getState().user?.id &&
        !summaryRead.error &&
        !nextSummary?.generated_at &&
        nextChunks.length > 0 &&
        (loaded.status === "completed" || loaded.status === "processing") &&
        summarized.current !== id;
      if (!wanted) return;
      summarized.current = id;
      setSummarizing(true);
      // Applied while the page still shows this meeting, even when a newer load started meanwhile.
      const showing = () => mounted.current && shownId.current === id;
      try {
        const { data, error } = await supabase.functions.invoke("summarize-meeting", { body: { meeting_id: id } });
        if (error || !data) {
          summarized.current = null;
          void toastEdgeError(error ?? new Error("No summary came back"), "Couldn't generate summary");
          return;
        }
        const answer = data as { summary?: Summary; meeting_title?: string };
        if (showing()) {
          setSummary(answer.summary ?? null);
          if (answer.meeting_title) {
            const title = answer.meeting_title;
            setMeeting((m) => (m ? { ...m, title } : m));
            const base = useMeetingsStore.getState().meetings.find((m) => m.id === id) ?? loaded;
            useMeetingsStore.getState().upsertMeeting({ ...base, title });
          }
          const fresh = await readItems(id).catch(() => null);
          if (fresh && showing()) setStates((prev) => rebuildStates(prev, fresh));
        }
        void Promise.resolve(supabase.functions.invoke("embed-meeting-transcripts", { body: { meeting_id: id } })).catch((failure: unknown) =>
          console.warn("embed-meeting-transcripts retry failed", failure),
        );
      } catch (failure) {
        summarized.current = null;
        void toastEdgeError(failure, "Couldn't generate summary");
      } finally {
        // Always ends, also for an answer a newer load has overtaken.
        if (mounted.current) setSummarizing(false);
      }
    })();
  }, [id, storeRow]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const patchState = useCallback((itemId: string, patch: Partial<ActionItemState>) => {
    setStates((list) => list.map((s) => (s.item.id === itemId ? { ...s, ...patch } : s)));
  }, []);

  const accept = useCallback(
    async (itemId: string) => {
      const s = statesRef.current.find((x) => x.item.id === itemId);
      if (!s || s.applied || s.dismissed || isEmailItem(s.item) || !meeting || meeting.owner_id !== useAuthStore.getState().user?.id) return;
      statesRef.current = statesRef.current.map((x) => (x.item.id === itemId ? { ...x, applied: true } : x));
      patchState(itemId, { applied: true });
      let taskId: string | null = null;
      // What this attempt made, for undoing it when the item's write is refused.
      const made: { task: string | null; hold: string | null } = { task: null, hold: null };
      try {
        if (s.destinations.task) {
          const existing = taskFor(itemId);
          const task =
            existing ??
            (await useTasksStore.getState().addTask({
              title: s.item.title,
              dueAt: s.dueAt,
              dueIsDateOnly: s.dueAt !== null && !hasTimeOfDay(s.dueAt),
              priority: s.priority,
              sourceLabel: meeting.title ?? undefined,
              sourceMeetingId: meeting.id,
              sourceActionItemId: itemId,
            }));
          taskId = task.id;
          if (!existing) made.task = task.id;
        }
        // The hold follows its switch, which is off without a due date.
        if (s.destinations.calendar && s.dueAt && !holdFor(itemId)) {
          const startsAt = holdStart(s.dueAt);
          const endsAt = new Date(startsAt.getTime() + 60 * 60_000);
          const overlapping = useCalendarStore.getState().eventsOverlapping(startsAt, endsAt);
          if (overlapping.length) toast.warning("Calendar conflict", conflictDescription(overlapping.map((e) => e.title ?? "")));
          const hold = await useCalendarStore.getState().addEvent({
            title: s.item.title,
            notes: s.item.source_quote,
            startsAt,
            endsAt,
            sourceMeetingId: meeting.id,
            sourceActionItemId: itemId,
          });
          made.hold = hold.id;
        }
      } catch {
        await undoMade(made);
        patchState(itemId, { applied: false });
        return;
      }
      const failed = await updateItem(itemId, {
        state: "accepted",
        accepted_at: new Date().toISOString(),
        priority: s.priority,
        proposed_due_at: s.dueAt ? s.dueAt.toISOString() : null,
        task_id: taskId,
      });
      if (failed) {
        await undoMade(made);
        patchState(itemId, { applied: false });
        toast.error("Couldn't save action item", failed);
      }
    },
    [meeting, patchState],
  );

  const dismiss = useCallback(
    async (itemId: string) => {
      const s = statesRef.current.find((x) => x.item.id === itemId);
      if (!s || s.applied || s.dismissed) return;
      statesRef.current = statesRef.current.map((x) => (x.item.id === itemId ? { ...x, dismissed: true } : x));
      patchState(itemId, { dismissed: true });
      const failed = await updateItem(itemId, { state: "dismissed", dismissed_at: new Date().toISOString() });
      if (failed) {
        patchState(itemId, { dismissed: false });
        toast.error("Couldn't dismiss action item", failed);
      }
    },
    [patchState],
  );

  const acceptAll = () => {
    for (const s of statesRef.current) void accept(s.item.id);
  };

  const recipientOf = (item: ActionItem) => item.recipient_email || matchParticipantEmail(meeting?.participants ?? null, item.recipient_name);

  const sendEmail = async (item: ActionItem) => {
    if (!meeting) return;
    setDrafting(item.id);
    let subject = `Re: ${meeting.title ?? ""}`;
    let body = "";
    try {
      const { data, error } = await supabase.functions.invoke("draft-email", {
        body: { meeting_id: meeting.id, action_item_id: item.id, ...(item.recipient_name !== null ? { recipient_name: item.recipient_name } : {}), item_title: item.title },
      });
      if (error || !data) throw error ?? new Error("No draft came back");
      const answer = data as { subject?: unknown; body?: unknown };
      if (typeof answer.subject === "string" && answer.subject) subject = answer.subject;
      if (typeof answer.body === "string" && answer.body) body = answer.body;
    } catch (failure) {
      await toastEdgeError(failure, "Couldn't draft the email — opening a blank one");
      body = fallbackEmailDraft(item);
    }
    setDrafting(null);
    setDraft({ to: recipientOf(item) ?? "", subject, body, itemId: item.id });
    setComposeOpen(true);
  };

  const markEmailDone = async (itemId: string | null) => {
    if (!itemId) return;
    patchState(itemId, { applied: true });
    const failed = await updateItem(itemId, { state: "accepted", accepted_at: new Date().toISOString() });
    if (failed) {
      patchState(itemId, { applied: false });
      toast.error("Couldn't mark the email done", failed === "Try again in a moment." ? "It sent — but may show as pending on reload." : failed);
    }
  };

  // A voice memo's items become tasks (and timed reminders) once, after its summary.
  useEffect(() => {
    if (!meeting || meeting.kind !== "solo" || summarizing || states.length === 0 || loading || meeting.owner_id !== userId) return;
    if (autoApplied.current.has(meeting.id)) return;
    autoApplied.current.add(meeting.id);
    if (states.some((s) => s.applied || s.dismissed)) return;
    const list = states;
    void (async () => {
      let tasks = 0;
      let reminders = 0;
      for (const s of list) {
        if (isEmailItem(s.item)) continue;
        try {
          const task =
            taskFor(s.item.id) ??
            (await useTasksStore.getState().addTask({
              title: s.item.title,
              dueAt: s.dueAt,
              dueIsDateOnly: s.dueAt !== null && !hasTimeOfDay(s.dueAt),
              priority: s.priority,
              sourceLabel: meeting.title ?? undefined,
              sourceMeetingId: meeting.id,
              sourceActionItemId: s.item.id,
            }));
          tasks++;
          let reminded = false;
          if (s.dueAt && hasTimeOfDay(s.dueAt)) {
            if (!holdFor(s.item.id))
              await useCalendarStore.getState().addEvent({
                title: s.item.title,
                notes: s.item.source_quote,
                startsAt: s.dueAt,
                endsAt: new Date(s.dueAt.getTime() + 30 * 60_000),
                sourceMeetingId: meeting.id,
                sourceActionItemId: s.item.id,
              });
            reminders++;
            reminded = true;
          }
          const failed = await updateItem(s.item.id, {
            state: "accepted",
            accepted_at: new Date().toISOString(),
            priority: s.priority,
            proposed_due_at: s.dueAt ? s.dueAt.toISOString() : null,
            task_id: task.id,
          });
          if (failed) throw new Error(failed);
          patchState(s.item.id, { applied: true, destinations: { task: true, calendar: reminded } });
        } catch (failure) {
          console.warn("solo auto-apply failed for item", s.item.id, failure);
        }
      }
      if (tasks > 0 || reminders > 0) toast.success("Voice memo captured", soloCapturedDescription(tasks, reminders));
    })();
  }, [meeting, summarizing, states, loading, patchState, userId]);

  const decisions = useMemo(() => stringItems(summary?.decisions), [summary]);
  const questions = useMemo(() => stringItems(summary?.open_questions), [summary]);

  // Someone else's meeting: what the viewer may read, none of the owner's tools.
  const owns = meeting !== null && userId !== null && meeting.owner_id === userId;
  const ownerName = useMeetingOwnerName(meeting && !owns ? meeting.owner_id : null, meeting?.workspace_id ?? null);

  if (loading) {
    return (
      <div className="flex h-screen items-center justify-center" role="status" aria-label="Loading">
        <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
      </div>
    );
  }
  if (!meeting) return <p className="p-8 text-center text-sm text-muted-foreground">Meeting not found.</p>;

  const title = meeting.title || "Untitled meeting";
  const recap = () => buildRecapText(summary, states, decisions, questions);
  const start = meetingStart(meeting);
  const minutes = meetingMinutes(meeting.duration_seconds);
  const oneSided = oneSidedText(meeting);
  const untranscribed = untranscribedText(meeting);
  const words = wordCount(chunks.map((c) => c.text ?? ""));
  const summaryReady = Boolean(summary?.generated_at);
  const openTranscript = () => navigate(`/meeting/${meeting.id}/transcript`);
  const status =
    meeting.status === "processing"
      ? { title: "Transcribing your meeting…", text: "Your audio is being processed. Summary and action items follow automatically.", spinning: true }
      : summarizing
        ? { title: "Generating summary + action items…", text: "Pendro is reading the transcript. Usually 5–15 seconds.", spinning: true }
        : meeting.status === "failed"
          ? {
              title: "This meeting didn't finish saving",
              text: "The live transcription connection was lost before the meeting ended, or the app closed mid-recording. Pendro only persists transcripts (no audio file fallback), so anything that wasn't already transcribed is gone. Try a fresh recording — if it keeps failing, ping the Pendro team.",
            }
          : null;

  return (
    <div className="flex h-screen flex-col overflow-y-auto" data-testid="meeting-review">
      <header className="flex items-center gap-3 border-b border-border px-6 py-3">
        <Button variant="ghost" size="sm" onClick={back}>
          <ArrowLeft className="size-4" aria-hidden /> Back
        </Button>
        <LogoMark />
        <span className="truncate text-sm font-medium">{meeting.title}</span>
        <Badge>Review</Badge>
        <div className="ml-auto flex gap-2">
          <Button variant="outline" size="sm" disabled={chunks.length === 0} onClick={openTranscript}>
            View transcript
          </Button>
          {owns && (
            <Button size="sm" onClick={() => setShareOpen(true)}>
              Share
            </Button>
          )}
        </div>
      </header>
      <main className="mx-auto flex w-full max-w-6xl flex-col gap-4 p-6">
        {oneSided && (
          <Card data-testid="one-sided">
            <CardContent className="pt-5">
              <p className="text-sm font-medium">Recorded one-sided — speakers aren't separated</p>
              <p className="text-sm text-muted-foreground">{oneSided}</p>
            </CardContent>
          </Card>
        )}
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground" data-testid="meeting-line">
            <span>
              {formatDayLabel(start)} · {formatTime(start)}
            </span>
            {minutes !== null && <span>· {minutes}m</span>}
            <span>· {peopleLabel(meeting.participants)}</span>
            <MeetingVisibilityControl key={meeting.id} meeting={meeting} canEdit={owns} onChanged={(_, row) => useMeetingsStore.getState().upsertMeeting(row)} />
            {!owns && (
              <Badge variant="outline" data-testid="owner-line">
                {ownerName ? `${ownerName}'s meeting` : "Someone else's meeting"}
              </Badge>
            )}
          </div>
          {owns ? <MeetingTitleEditor meetingId={meeting.id} title={title} /> : <h1 className="text-2xl font-semibold">{title}</h1>}
        </div>
        {chunks.length > 0 && <MeetingAskPanel meetingId={meeting.id} onBroaden={() => setAskOpen(true)} />}
        {status && <StatusCard {...status} />}
        {untranscribed && (
          <Card data-testid="transcript-gaps">
            <CardContent className="flex items-start gap-3 pt-5">
              <AlertTriangle className="size-4" aria-hidden />
              <div>
                <p className="text-sm font-medium">Part of this meeting wasn't transcribed</p>
                <p className="text-sm text-muted-foreground">{untranscribed}</p>
              </div>
            </CardContent>
          </Card>
        )}
        <div className="grid gap-4 lg:grid-cols-3">
          <div className="flex flex-col gap-4 lg:col-span-2">
            <Card>
              <CardContent className="flex flex-col gap-3 pt-5">
                <h2 className="flex items-center gap-2 text-base font-semibold">
                  Summary
                  {summarizing && (
                    <span className="flex items-center gap-1 text-xs font-normal text-muted-foreground">
                      <Loader2 className="size-3 animate-spin" aria-hidden /> Generating…
                    </span>
                  )}
                </h2>
                <div data-testid="summary-body" className="whitespace-pre-wrap text-sm">
                  {summary?.summary_text ? (
                    summary.summary_text
                  ) : summarizing ? (
                    <div className="flex flex-col gap-2" aria-hidden>
                      <div className="h-3 w-full rounded bg-secondary" />
                      <div className="h-3 w-5/6 rounded bg-secondary" />
                      <div className="h-3 w-2/3 rounded bg-secondary" />
                    </div>
                  ) : (
                    <span className="text-muted-foreground">Summary will appear once it's generated for this meeting.</span>
                  )}
                </div>
                <div className="grid grid-cols-3 gap-2">
                  <SummaryStatTile label="Decisions" value={decisions.length} />
                  <SummaryStatTile label="Action items" value={states.length} />
                  <SummaryStatTile label="Open questions" value={questions.length} />
                </div>
              </CardContent>
            </Card>
            <ActionItemsCard states={states} summarized={Boolean(summary?.summary_text)} onAcceptAll={acceptAll} readOnly={!owns}>
              {states.map((s) => (
                <ActionItemRow
                  key={s.item.id}
                  state={s}
                  onUpdate={(patch) => patchState(s.item.id, patch)}
                  onAccept={() => void accept(s.item.id)}
                  onDismiss={() => void dismiss(s.item.id)}
                  onSendEmail={() => void sendEmail(s.item)}
                  drafting={drafting === s.item.id}
                  resolvedRecipient={recipientOf(s.item)}
                  readOnly={!owns}
                />
              ))}
            </ActionItemsCard>
          </div>
          <aside className="flex flex-col gap-4">
            <MeetingSkillsSlot meetingId={meeting.id} summaryReady={summaryReady} />
            {owns && <CrmUpdatesPanel meetingId={meeting.id} ready={summary !== null} />}
            <MeetingPeoplePanel meetingId={meeting.id} />
            {owns && <ResearchPanel meetingId={meeting.id} openQuestions={questions} />}
            {owns && <MeetingDocumentsCard meetingId={meeting.id} summaryReady={summaryReady} />}
            {owns && <MeetingSharesCard meetingId={meeting.id} onShare={() => setShareOpen(true)} />}
            <Card data-testid="transcript-card">
              <CardContent className="flex items-center gap-3 pt-5">
                <FileText className="size-4" aria-hidden />
                <div className="flex-1">
                  {chunks.length === 0 ? (
                    <>
                      <p className="text-sm font-medium">Transcript not available</p>
                      <p className="text-xs text-muted-foreground">Once transcription completes it'll appear here.</p>
                    </>
                  ) : (
                    <>
                      <p className="text-sm font-medium">Full transcript available</p>
                      <p className="text-xs text-muted-foreground">
                        {chunks.length} chunks · {words.toLocaleString()} words · searchable
                      </p>
                    </>
                  )}
                </div>
                <Button variant="outline" size="sm" disabled={chunks.length === 0} onClick={openTranscript}>
                  View
                </Button>
              </CardContent>
            </Card>
            {owns && (
            <div className="grid grid-cols-2 gap-2">
              <Button
                variant="outline"
                onClick={() => {
                  setDraft({ to: "", subject: `Recap: ${title}`, body: recap(), itemId: null });
                  setComposeOpen(true);
                }}
              >
                Send follow-up email
              </Button>
              <Button variant="outline" onClick={() => setFollowUpOpen(true)}>
                Schedule follow-up
              </Button>
            </div>
            )}
          </aside>
        </div>
      </main>
      <ScheduleFollowUpDialog meetingId={meeting.id} defaultTitle={`Follow-up: ${title}`} defaultNotes={recap()} open={followUpOpen} onOpenChange={setFollowUpOpen} />
      <AskMeetingDrawer meetingId={meeting.id} meetingTitle={title} initialScope="everything" open={askOpen} onOpenChange={setAskOpen} />
      <ComposeEmailDialog
        open={composeOpen}
        onOpenChange={setComposeOpen}
        to={draft?.to ?? ""}
        subject={draft?.subject ?? `Recap: ${title}`}
        body={draft?.body ?? recap()}
        source={title}
        meetingId={meeting.id}
        onSent={() => void markEmailDone(draft?.itemId ?? null)}
      />
      <ShareDialog meetingId={meeting.id} meetingTitle={title} open={shareOpen} onOpenChange={setShareOpen} />
    </div>
  );
}
