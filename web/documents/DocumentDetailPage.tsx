// One document: header, failure and slow-job notices, summary, questions and
// the fields card. While a backend job owns the row the page polls it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useParams } from "react-router";
import { ChevronLeft, FileText, Loader2, RefreshCw, Sparkles, TriangleAlert } from "lucide-react";
import { supabase } from "../core/backend/client";
import { OutOfCreditError } from "../core/backend/edge-error";
import { useBackNavigation } from "../core/lib/back-navigation";
import { itemDocumentTitle, useDocumentTitle } from "../core/lib/page-arrival";
import { errorMessage } from "../core/lib/errors";
import { formatDayLabel } from "../core/lib/format";
import { toast } from "../core/toast/store";
import { Badge, Button, Card } from "../core/ui";
import { isFilled, normalizeFillFields, type DocumentField } from "../shared/documents/fills";
import { useMeetingsStore } from "../shared/meetings/meetings-store";
import { warnOutOfCredit } from "./credit";
import { reanalyzeDocument, saveDocumentFields } from "./data";
import { DocumentFieldsCard, applyFieldPatch, type FieldPatch } from "./DocumentFieldsCard";
import { DocumentFills, type FillBusyAction } from "./DocumentFills";
import { DocumentStateBadge } from "./DocumentsPage";
import { useDocumentsStore, type Document } from "./store";

export const POLL_MS = 1500;
export const SLOW_AFTER_MS = 90_000;

type BusyAction = FillBusyAction;

/** The stored questions that are non-blank texts, as stored. */
export function normalizeQuestions(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((q): q is string => typeof q === "string" && q.trim() !== "") : [];
}

async function readRow(id: string): Promise<Document | null> {
  const { data, error } = await supabase.from("documents").select("*").eq("id", id).single();
  return error ? null : ((data as Document | null) ?? null);
}

const isJob = (state: string) => state === "analyzing" || state === "filling";

export function DocumentDetailPage() {
  const { id = "" } = useParams();
  // Keyed by the id: a new document starts afresh, and nothing of the old one lands.
  return <DocumentDetail key={id} id={id} />;
}

function DocumentDetail({ id }: { id: string }) {
  const stored = useDocumentsStore.getState().documents.find((d) => d.id === id) ?? null;
  const [document, setDocument] = useState<Document | null>(stored);
  const [loading, setLoading] = useState(stored === null);
  const [busyAction, setBusyAction] = useState<BusyAction>("none");
  const [fields, setFields] = useState<DocumentField[]>(() => normalizeFillFields(stored?.fields));
  const [slowNotice, setSlowNotice] = useState(false);
  const alive = useRef(true);
  const back = useBackNavigation("/documents");
  useDocumentTitle(itemDocumentTitle(document?.name ?? "Documents"));
  const meetings = useMeetingsStore((s) => s.meetings);
  const completedMeetings = useMemo(() => meetings.filter((m) => m.status === "completed"), [meetings]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  /** A new row from the backend: shown, its fields become the working list, and the store follows. */
  const take = useCallback((row: Document) => {
    setDocument(row);
    setFields(normalizeFillFields(row.fields));
    useDocumentsStore.getState().upsert(row);
  }, []);

  useEffect(() => {
    void readRow(id).then((row) => {
      if (!alive.current) return;
      if (row) take(row);
      setLoading(false);
    });
    if (useMeetingsStore.getState().meetings.length === 0) void useMeetingsStore.getState().loadMeetings();
  }, [id, take]);

  useEffect(() => {
    if (!document || !isJob(document.state)) {
      setSlowNotice(false);
      return;
    }
    const startedState = document.state;
    const started = Date.now();
    let stopped = false;
    const timer = setInterval(() => {
      void readRow(id).then((row) => {
        if (stopped || !alive.current) return;
        if (row && row.state !== startedState) {
          setSlowNotice(false);
          take(row);
        } else if (Date.now() - started > SLOW_AFTER_MS) setSlowNotice(true);
      });
    }, POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [document, id, take]);

  if (!document) {
    if (loading)
      return (
        <div className="flex h-full items-center justify-center p-10" role="status" aria-label="Loading document">
          <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
        </div>
      );
    return <p className="p-10 text-center text-sm text-muted-foreground">Document not found.</p>;
  }

  const analyzing = document.state === "analyzing";
  const scanned = document.pdf_is_scanned === true;
  const questions = normalizeQuestions(document.questions);

  const reanalyze = async () => {
    setBusyAction("analyze");
    try {
      const row = await reanalyzeDocument(document.id);
      if (!alive.current) return;
      take(row);
      toast.success("Re-analyzed", `${normalizeFillFields(row.fields).length} fields detected`);
    } catch (error) {
      if (error instanceof OutOfCreditError) {
        warnOutOfCredit("Top up in Settings → Credits and try again.");
      } else toast.error("Re-analyze failed", errorMessage(error));
    } finally {
      if (alive.current) setBusyAction("none");
    }
  };

  const save = async () => {
    setBusyAction("save");
    try {
      const row = await saveDocumentFields(document.id, fields);
      if (!alive.current) return;
      // The working list stays: only the row (badge, polling) follows the save.
      setDocument(row);
      useDocumentsStore.getState().upsert(row);
      const missing = fields.filter((f) => !isFilled(f)).length;
      if (missing === 0) toast.success("All fields saved", "Document is fully filled.");
      else toast.success("Fields saved", `${missing} still need a value.`);
    } catch (error) {
      toast.error("Save failed", errorMessage(error));
    } finally {
      if (alive.current) setBusyAction("none");
    }
  };

  const edit = (index: number, patch: FieldPatch) => setFields((list) => list.map((f, i) => (i === index ? applyFieldPatch(f, patch) : f)));

  return (
    <div className="mx-auto flex w-full max-w-[920px] flex-col gap-4 p-6">
      <div className="flex items-start gap-3">
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <Button variant="ghost" size="sm" className="self-start" onClick={back}>
            <ChevronLeft aria-hidden /> Back
          </Button>
          <div className="flex min-w-0 items-center gap-2">
            <FileText className="size-5 shrink-0 text-muted-foreground" aria-hidden />
            <h1 className="truncate text-xl font-semibold">{document.name}</h1>
            <DocumentStateBadge state={document.state} plain />
            {scanned && (
              <Badge
                variant="warning"
                className="inline-flex items-center gap-1"
                title="This PDF appears to be a scan / image-based. Field detection accuracy is lower than for native (text-based) PDFs. Re-export from Word / Google Docs / Pages as a PDF for best results."
              >
                <TriangleAlert className="size-3" aria-hidden /> Scanned
              </Badge>
            )}
          </div>
          <p className="text-xs text-muted-foreground" data-testid="document-facts">
            Uploaded {formatDayLabel(document.created_at)} · {Math.round(document.size_bytes / 1024)} KB · {fields.length} fields detected
            {scanned && (
              <>
                {" · "}
                <span className="text-amber-400">scanned · OCR'd</span>
              </>
            )}
          </p>
        </div>
        <Button variant="outline" title="Re-run AI analysis on this PDF" disabled={busyAction !== "none" || analyzing} onClick={() => void reanalyze()}>
          {busyAction === "analyze" || analyzing ? <Loader2 className="animate-spin" aria-hidden /> : <RefreshCw aria-hidden />} Re-analyze
        </Button>
      </div>

      {document.state === "failed" && document.last_error && (
        <Card className="flex gap-3 border-destructive/40 p-4" data-testid="failure-card">
          <TriangleAlert className="size-4 shrink-0 text-destructive" aria-hidden />
          <div className="min-w-0">
            <p className="text-sm font-medium">Last analysis failed</p>
            <p className="break-words font-mono text-xs text-muted-foreground">{document.last_error}</p>
          </div>
        </Card>
      )}

      {slowNotice && (
        <Card className="flex gap-3 border-amber-500/40 bg-amber-500/5 p-4" role="status">
          <TriangleAlert className="size-4 shrink-0 text-amber-400" aria-hidden />
          <div>
            <p className="text-sm font-medium">{analyzing ? "Analysis" : "Fill"} is taking longer than expected</p>
            <p className="text-xs text-muted-foreground">
              The job may have crashed before it could mark itself failed. Click {analyzing ? "Re-analyze" : "Fill from meeting"} above to retry.
            </p>
          </div>
        </Card>
      )}

      <Card className="flex flex-col gap-2 p-5">
        <div className="flex items-center gap-2">
          <Sparkles className="size-4 text-primary" aria-hidden />
          <h2 className="text-sm font-semibold">Summary</h2>
          {analyzing && (
            <span className="flex items-center gap-1 text-xs text-muted-foreground">
              <Loader2 className="size-3 animate-spin" aria-hidden /> Analyzing…
            </span>
          )}
        </div>
        {document.summary_text ? (
          <p className="whitespace-pre-wrap text-sm">{document.summary_text}</p>
        ) : analyzing ? (
          <div className="flex flex-col gap-2" aria-hidden>
            <div className="h-3 w-3/4 animate-pulse rounded bg-secondary" />
            <div className="h-3 w-full animate-pulse rounded bg-secondary" />
            <div className="h-3 w-5/6 animate-pulse rounded bg-secondary" />
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">No summary yet — run "Re-analyze" to generate one.</p>
        )}
      </Card>

      <DocumentFills
        document={document}
        completedMeetings={completedMeetings}
        busyAction={busyAction}
        filling={document.state === "filling" || busyAction === "fill"}
        setBusyAction={setBusyAction}
        onReanalyze={() => void reanalyze()}
      />

      {questions.length > 0 && (
        <Card className="flex flex-col gap-2 border-amber-500/40 bg-amber-500/5 p-5" data-testid="questions-card">
          <div className="flex items-center gap-2">
            <TriangleAlert className="size-4 text-amber-400" aria-hidden />
            <h2 className="text-sm font-semibold">Questions for the recipient</h2>
            <span className="text-xs text-muted-foreground">
              · {questions.length} {questions.length === 1 ? "thing" : "things"} to clarify before sending
            </span>
          </div>
          <ul className="list-disc pl-5 text-sm">
            {questions.map((q, i) => (
              <li key={i}>{q}</li>
            ))}
          </ul>
        </Card>
      )}

      <DocumentFieldsCard
        state={document.state}
        fields={fields}
        busy={busyAction !== "none"}
        saving={busyAction === "save"}
        onChange={edit}
        onSave={() => void save()}
      />
    </div>
  );
}
