// A meeting once it is no longer recording: its summary, action items and
// transcript. The loader (review-load.ts), the action-item decisions
// (review-actions.ts, drawn by ActionItemsPanel) and the follow-up glue
// (ReviewFollowUp.tsx) each live beside it.
import { useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { AlertTriangle, ArrowLeft, FileText, Loader2 } from "lucide-react";
import { useAuthStore } from "../core/auth/store";
import { formatDayLabel, formatTime } from "../core/lib/format";
import { useBackNavigation } from "../core/lib/back-navigation";
import { useItemPageArrival } from "../core/lib/page-arrival";
import { Badge, Button, Card, CardContent, LogoMark } from "../core/ui";
import { useMeetingsStore } from "../shared/meetings/meetings-store";
import { ActionItemsPanel } from "./ActionItemRow";
import { MeetingOwnerBadge } from "./MeetingOwnerBadge";
import { HEADING_CLASS, MeetingTitleEditor } from "./MeetingTitleEditor";
import { MeetingVisibilityControl } from "./MeetingVisibilityControl";
import { CrmUpdatesPanel, MeetingDocumentsCard, MeetingPeoplePanel, MeetingSkillsSlot, ResearchPanel } from "./slots";
import { MeetingSharesCard, ShareDialog } from "./Sharing";
import { AskMeetingDrawer, MeetingAskPanel } from "./MeetingAsk";
import { useReviewActions } from "./review-actions";
import { useReviewLoad } from "./review-load";
import { FollowUpButtons, FollowUpDialogs, useReviewFollowUp } from "./ReviewFollowUp";
import { buildRecapText, meetingMinutes, meetingStart, oneSidedText, peopleLabel, stringItems, untranscribedText, wordCount } from "./review-text";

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
  const [shareOpen, setShareOpen] = useState(false);
  const [askOpen, setAskOpen] = useState(false);

  const { meeting, summary, states, setStates, chunks, loading, summarizing } = useReviewLoad(id);
  const actions = useReviewActions(meeting, states, setStates, { loading, summarizing, userId });

  const decisions = useMemo(() => stringItems(summary?.decisions), [summary]);
  const questions = useMemo(() => stringItems(summary?.open_questions), [summary]);

  // Someone else's meeting: what the viewer may read, none of the owner's tools.
  const owns = meeting !== null && userId !== null && meeting.owner_id === userId;
  const title = meeting?.title || "Untitled meeting";
  const recap = () => buildRecapText(summary, states, decisions, questions);
  const followUp = useReviewFollowUp(meeting, title, recap);
  const heading = useRef<HTMLHeadingElement>(null);
  const shown = !loading && meeting !== null;
  useItemPageArrival(shown ? title : null, heading, shown);

  if (loading) {
    return (
      <div className="flex h-screen items-center justify-center" role="status" aria-label="Loading">
        <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
      </div>
    );
  }
  if (!meeting) return <p className="p-8 text-center text-sm text-muted-foreground">Meeting not found.</p>;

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
            <MeetingVisibilityControl
              key={meeting.id}
              meeting={meeting}
              canEdit={owns}
              onChanged={(_, row) => useMeetingsStore.getState().upsertMeeting(row)}
            />
            {!owns && <MeetingOwnerBadge ownerId={meeting.owner_id} workspaceId={meeting.workspace_id ?? null} />}
          </div>
          {owns ? (
            <MeetingTitleEditor meetingId={meeting.id} title={title} headingRef={heading} />
          ) : (
            <h1 ref={heading} tabIndex={-1} className={HEADING_CLASS}>
              {title}
            </h1>
          )}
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
            <ActionItemsPanel states={states} summarized={Boolean(summary?.summary_text)} actions={actions} followUp={followUp} readOnly={!owns} />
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
            {owns && <FollowUpButtons followUp={followUp} />}
          </aside>
        </div>
      </main>
      <AskMeetingDrawer meetingId={meeting.id} meetingTitle={title} initialScope="everything" open={askOpen} onOpenChange={setAskOpen} />
      <FollowUpDialogs followUp={followUp} meetingId={meeting.id} title={title} recap={recap} onEmailSent={(itemId) => void actions.markEmailDone(itemId)} />
      <ShareDialog meetingId={meeting.id} meetingTitle={title} open={shareOpen} onOpenChange={setShareOpen} />
    </div>
  );
}
