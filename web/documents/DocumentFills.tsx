// The document page's fills: filling the template for a completed meeting,
// and the list of its filled copies with view, download and delete.
import { Suspense, lazy, useEffect, useRef, useState, type ReactNode } from "react";
import { CircleAlert, CircleCheck, Download, Eye, FileText, Link2, Loader2, RefreshCw, TriangleAlert, Trash2, Users, WandSparkles } from "lucide-react";
import { OutOfCreditError } from "../core/backend/edge-error";
import { errorMessage } from "../core/lib/errors";
import { formatDayLabel } from "../core/lib/format";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, Input, type BadgeProps } from "../core/ui";
import { deleteFill, fillDocument, isFilled, listTemplateFills, type DocumentFill } from "../shared/documents/fills";
import type { Meeting } from "../shared/meetings/meetings-store";
import { warnOutOfCredit } from "./credit";
import { counterpartyOf, downloadFillAs, filledCount, hasFillFile } from "./fill-rules";
import type { Document } from "./store";

const FillViewerModal = lazy(() => import("./FillViewerModal").then((m) => ({ default: m.FillViewerModal })));

export type FillBusyAction = "none" | "analyze" | "save" | "fill";

const FILL_STATE_LOOKS: Record<string, { label: string; variant: BadgeProps["variant"]; icon: ReactNode }> = {
  filling: { label: "Filling", variant: "outline", icon: <Loader2 className="size-3 animate-spin" aria-hidden /> },
  filled: { label: "Filled", variant: "success", icon: <CircleCheck className="size-3" aria-hidden /> },
  failed: { label: "Failed", variant: "danger", icon: <TriangleAlert className="size-3" aria-hidden /> },
};

const NEEDS_INPUT_LOOK = { label: "Needs input", variant: "warning" as const, icon: <CircleAlert className="size-3" aria-hidden /> };

/** The labels of the fields a fill left without a value. */
export const missingFields = (fill: Pick<DocumentFill, "fields">) =>
  (Array.isArray(fill.fields) ? fill.fields : []).filter((f) => !isFilled(f)).map((f) => f.label);

/**
 * A fill stays "filling" when the backend finished it with fields it couldn't
 * fill: that is where it rests until someone gives the values, not work under way.
 */
export const needsInput = (fill: Pick<DocumentFill, "state" | "fields">) => fill.state === "filling" && missingFields(fill).length > 0;

export function FillStateBadge({ state, waiting = false }: { state: string; waiting?: boolean }) {
  const look = waiting ? NEEDS_INPUT_LOOK : (FILL_STATE_LOOKS[state] ?? { label: state, variant: "outline" as const, icon: null });
  return (
    <Badge variant={look.variant} className="inline-flex items-center gap-1" data-testid="fill-state" data-state={state}>
      {look.icon}
      {look.label}
    </Badge>
  );
}

export interface FillInstanceRowProps {
  fill: DocumentFill;
  meetingTitle?: string;
  onView(): void;
  onDownload(): void;
  onDelete(): void;
}

export function FillInstanceRow({ fill, meetingTitle, onView, onDownload, onDelete }: FillInstanceRowProps) {
  const available = hasFillFile(fill);
  const waiting = needsInput(fill);
  const { filled, total } = filledCount(fill);
  const title = [fill.counterparty_name, fill.counterparty_email].filter((t): t is string => !!t).join(" · ") || "(no counterparty)";
  const facts = [`${filled}/${total} fields`, meetingTitle, formatDayLabel(fill.filled_at ?? fill.created_at)].filter((t): t is string => !!t);
  return (
    <li className="flex items-start gap-3 py-3" data-testid="fill-row" data-fill-id={fill.id}>
      <FileText className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <span className="truncate text-sm font-medium">{title}</span>
          <FillStateBadge state={fill.state} waiting={waiting} />
        </div>
        <p className="text-xs text-muted-foreground">{facts.join(" · ")}</p>
        {waiting && <p className="mt-1 text-xs text-amber-400">Missing: {missingFields(fill).join(", ")}</p>}
        {fill.state === "failed" && fill.last_error && <p className="mt-1 break-words font-mono text-xs text-destructive">{fill.last_error}</p>}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        <Button
          variant="outline"
          size="sm"
          disabled={!available}
          title={available ? "View the filled form" : "No file to view — re-run the fill"}
          onClick={onView}
        >
          <Eye aria-hidden /> View
        </Button>
        <Button
          variant="outline"
          size="sm"
          disabled={!available}
          title={available ? "Download filled PDF" : "No PDF available — re-run the fill to regenerate"}
          onClick={onDownload}
        >
          <Download aria-hidden /> Download
        </Button>
        <Button variant="ghost" size="icon" title="Delete fill" aria-label="Delete fill" onClick={onDelete}>
          <Trash2 aria-hidden />
        </Button>
      </div>
    </li>
  );
}

const putFirst = (list: DocumentFill[], fill: DocumentFill) => [fill, ...list.filter((f) => f.id !== fill.id)];

export type FillBlock = "context" | "failed" | "analyzing";

/** Why this document can't be filled for a meeting yet, if it can't: only an analysed fill template can. */
export function fillBlock(document: Pick<Document, "state" | "usage">): FillBlock | null {
  if (document.usage === "context") return "context";
  if (document.state === "failed") return "failed";
  if (document.state === "uploaded" || document.state === "analyzing") return "analyzing";
  return null;
}

const FILL_BLOCK_TEXT: Record<FillBlock, string> = {
  context: "This document is business context: Pendro reads it as background for your meetings and doesn't fill it.",
  failed: "The analysis of this document failed, so there's nothing to fill yet. Re-analyze it, then fill it for a meeting.",
  analyzing: "Pendro is still analyzing this document. You can fill it for a meeting once the analysis is done.",
};

export interface DocumentFillsProps {
  document: Document;
  completedMeetings: Meeting[];
  busyAction: FillBusyAction;
  filling: boolean;
  setBusyAction(action: FillBusyAction): void;
  onReanalyze(): void;
}

export function DocumentFills({ document, completedMeetings, busyAction, filling, setBusyAction, onReanalyze }: DocumentFillsProps) {
  const [selectedMeetingId, setSelectedMeetingId] = useState("");
  const [counterpartyName, setCounterpartyName] = useState("");
  const [counterpartyEmail, setCounterpartyEmail] = useState("");
  const [fills, setFills] = useState<DocumentFill[]>([]);
  const [fillsLoading, setFillsLoading] = useState(true);
  const [viewedFill, setViewedFill] = useState<DocumentFill | null>(null);
  const alive = useRef(true);
  const documentId = document.id;

  useEffect(() => {
    alive.current = true;
    setFillsLoading(true);
    listTemplateFills(documentId)
      .then(
        (list) => {
          if (alive.current) setFills(list);
        },
        (error: unknown) => {
          if (alive.current) toast.error("Couldn't load fills", errorMessage(error));
        },
      )
      .finally(() => {
        if (alive.current) setFillsLoading(false);
      });
    return () => {
      alive.current = false;
    };
  }, [documentId]);

  // The counterparty follows the meeting choice and the meetings list; what was typed is replaced.
  useEffect(() => {
    const meeting = selectedMeetingId ? completedMeetings.find((m) => m.id === selectedMeetingId) : undefined;
    const { name, email } = counterpartyOf(meeting?.participants);
    setCounterpartyName(name);
    setCounterpartyEmail(email);
  }, [selectedMeetingId, completedMeetings]);

  const generate = async () => {
    setBusyAction("fill");
    try {
      const name = counterpartyName.trim();
      const email = counterpartyEmail.trim();
      const fill = await fillDocument({
        templateDocumentId: documentId,
        meetingId: selectedMeetingId,
        ...(name ? { counterpartyName: name } : {}),
        ...(email ? { counterpartyEmail: email } : {}),
      });
      if (!alive.current) return;
      setFills((list) => putFirst(list, fill));
      const n = filledCount(fill).filled;
      toast.success(`Generated fill · ${n} ${n === 1 ? "field" : "fields"} filled`, "Download below or fill again for a different meeting.");
      try {
        const list = await listTemplateFills(documentId);
        if (alive.current) setFills(list);
      } catch {
        // The new fill is already first in the list.
      }
    } catch (error) {
      if (error instanceof OutOfCreditError) warnOutOfCredit("Top up in Settings → Credits and try again.");
      else toast.error("Fill failed", errorMessage(error));
    } finally {
      if (alive.current) setBusyAction("none");
    }
  };

  const remove = async (fill: DocumentFill) => {
    if (!window.confirm("Delete this fill? The PDF will be removed too.")) return;
    try {
      await deleteFill(fill.id);
      if (!alive.current) return;
      setFills((list) => list.filter((f) => f.id !== fill.id));
      toast.success("Fill deleted");
    } catch (error) {
      toast.error("Couldn't delete", errorMessage(error));
    }
  };

  const idle = busyAction === "none";
  const block = fillBlock(document);
  const meetingTitles = new Map(completedMeetings.map((m) => [m.id, m.title]));

  return (
    <>
      <Card className="flex flex-col gap-3 p-5" data-testid="fill-for-meeting">
        <div className="flex items-center gap-2">
          <WandSparkles className="size-4 text-primary" aria-hidden />
          <h2 className="text-sm font-semibold">Fill for a meeting</h2>
        </div>
        {block !== "context" && (
          <p className="text-xs text-muted-foreground">
            Pendro fills this template for the meeting's other party — the counterparty's name, email, and any specifics they shared. Your own profile is used
            only for fields about you. The template never changes; each fill is a separate downloadable PDF.
          </p>
        )}
        {block ? (
          <div className="flex flex-col items-start gap-2 rounded-lg border border-dashed border-border p-3" data-testid="fill-blocked">
            <p className="text-xs text-muted-foreground">{FILL_BLOCK_TEXT[block]}</p>
            {block === "failed" && (
              <Button variant="outline" size="sm" disabled={!idle} onClick={onReanalyze}>
                {busyAction === "analyze" ? <Loader2 className="animate-spin" aria-hidden /> : <RefreshCw aria-hidden />} Re-analyze
              </Button>
            )}
          </div>
        ) : (
          <>
            <label className="flex flex-col gap-1 text-xs font-medium">
              Meeting
              <select
                className="h-9 rounded-md border border-border bg-pendro-surface pr-8 pl-2 text-sm font-normal"
                value={selectedMeetingId}
                disabled={!idle}
                onChange={(e) => setSelectedMeetingId(e.target.value)}
              >
                <option value="">— Select a meeting —</option>
                {completedMeetings.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.title} · {formatDayLabel(m.created_at)}
                  </option>
                ))}
              </select>
            </label>
            {selectedMeetingId && (
              <div className="grid gap-3 sm:grid-cols-2">
                <label className="flex flex-col gap-1 text-xs font-medium">
                  <span className="flex items-center gap-1">
                    <Users className="size-3" aria-hidden /> Counterparty name
                  </span>
                  <Input value={counterpartyName} placeholder="e.g. Jordan Rivera" disabled={!idle} onChange={(e) => setCounterpartyName(e.target.value)} />
                </label>
                <label className="flex flex-col gap-1 text-xs font-medium">
                  Counterparty email
                  <Input
                    type="email"
                    value={counterpartyEmail}
                    placeholder="jordan@example.com"
                    disabled={!idle}
                    onChange={(e) => setCounterpartyEmail(e.target.value)}
                  />
                </label>
              </div>
            )}
            <div className="flex justify-end">
              <Button disabled={!selectedMeetingId || !idle || filling} onClick={() => void generate()}>
                {busyAction === "fill" ? <Loader2 className="animate-spin" aria-hidden /> : <WandSparkles aria-hidden />}
                {busyAction === "fill" ? "Generating…" : "Generate fill"}
              </Button>
            </div>
            {completedMeetings.length === 0 && (
              <p className="rounded-lg border border-dashed border-border p-3 text-xs text-muted-foreground">
                No completed meetings yet. Record one and come back here.
              </p>
            )}
          </>
        )}
      </Card>

      <Card className="flex flex-col gap-2 p-5" data-testid="filled-instances">
        <div className="flex items-center gap-2">
          <Link2 className="size-4 text-muted-foreground" aria-hidden />
          <h2 className="text-sm font-semibold">Filled instances</h2>
          {fills.length > 0 && <Badge variant="outline">{fills.length}</Badge>}
        </div>
        {fillsLoading ? (
          <p className="flex items-center gap-2 text-xs text-muted-foreground" role="status">
            <Loader2 className="size-3 animate-spin" aria-hidden /> Loading fills…
          </p>
        ) : fills.length === 0 ? (
          <p className="text-xs text-muted-foreground">No fills yet. Pick a meeting above and click Generate fill to create the first one.</p>
        ) : (
          <ul className="divide-y divide-border">
            {fills.map((fill) => (
              <FillInstanceRow
                key={fill.id}
                fill={fill}
                meetingTitle={(fill.meeting_id && meetingTitles.get(fill.meeting_id)) || undefined}
                onView={() => setViewedFill(fill)}
                onDownload={() => void downloadFillAs(fill, document.name)}
                onDelete={() => void remove(fill)}
              />
            ))}
          </ul>
        )}
      </Card>

      {viewedFill && (
        <Suspense fallback={null}>
          <FillViewerModal open fill={viewedFill} templateName={document.name} onOpenChange={(open) => !open && setViewedFill(null)} />
        </Suspense>
      )}
    </>
  );
}
