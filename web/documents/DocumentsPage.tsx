// The documents list: upload (drop or pick), search, the business-context
// toggle of each row, deletion.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { Link, useNavigate } from "react-router";
import { Building2, CircleCheck, CircleDashed, FileText, Loader2, Search, Sparkles, Trash2, TriangleAlert, Upload } from "lucide-react";
import { OutOfCreditError } from "../core/backend/edge-error";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { formatDayLabel } from "../core/lib/format";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, Input, Switch } from "../core/ui";
import { warnOutOfCredit } from "./credit";
import { deleteDocument, setDocumentUsage, uploadDocument } from "./data";
import { useDocumentsStore, type Document } from "./store";
import { loadDocumentsPage } from "./list-reads";
import { usePagedRows, withHeldRows } from "../shared/lists/paged-rows";
import { useWorkspaceStore } from "../shared/workspaces/store";
import { useListWindow, windowRowProps } from "../core/ui/virtual-rows";
import { ShowMore } from "../shared/lists/ShowMore";

const ACCEPT = "application/pdf,.pdf,application/vnd.openxmlformats-officedocument.wordprocessingml.document,.docx";

export const fieldCount = (doc: Pick<Document, "fields">) => (Array.isArray(doc.fields) ? doc.fields.length : 0);

/** Name or summary contains the trimmed, lower-cased query; an empty query keeps all. */
export function searchDocuments(documents: Document[], query: string): Document[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return documents;
  return documents.filter((d) => d.name.toLowerCase().includes(needle) || (d.summary_text ?? "").toLowerCase().includes(needle));
}

/** A row's height before it is measured. */
const DOCUMENT_NOUN = ["document", "documents"] as const;
const ROW_PX = 64;
const rowEstimate = () => ROW_PX;

export function DocumentsPage() {
  const held = useDocumentsStore((s) => s.documents);
  const workspace = useWorkspaceStore((s) => s.activeWorkspaceId);
  const navigate = useNavigate();
  const [uploading, setUploading] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [typed, setTyped] = useState("");
  // A keystroke paints the field first; the list, its reads and counts follow it.
  const query = useDeferredValue(typed);
  const [useAsContext, setUseAsContext] = useState(false);
  const [busyDocumentId, setBusyDocumentId] = useState<string | null>(null);
  const busyRef = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const [deleted, setDeleted] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    void useDocumentsStore.getState().loadDocuments();
  }, []);

  // The list reads its own pages, newest first; the search is the backend's.
  const read = useCallback((offset: number) => loadDocumentsPage({ workspace, search: query }, offset), [workspace, query]);
  const paged = usePagedRows(read, {
    // A failed read leaves the list as it was.
    onError: (message) => console.warn("documents read failed", message),
  });
  // Whether there are any documents at all, whatever the search: the last answer without one.
  const [anyDocuments, setAnyDocuments] = useState<boolean | null>(null);
  useEffect(() => {
    if (!paged.loading && query.trim() === "") setAnyDocuments(paged.total > 0);
  }, [paged.loading, paged.total, query]);

  const upload = async (files: FileList | File[] | null) => {
    const file = files?.[0];
    if (!file) return;
    const isBusinessContext = useAsContext;
    setUploading(true);
    try {
      const doc = await uploadDocument(file, { isBusinessContext });
      useDocumentsStore.getState().upsert(doc);
      toast.success(
        "Document analyzed",
        isBusinessContext ? `${doc.name} · added to your business context` : `${doc.name} · ${fieldCount(doc)} fields detected`,
      );
      navigate(`/documents/${doc.id}`);
    } catch (error) {
      if (error instanceof OutOfCreditError) {
        warnOutOfCredit("Your document upload was canceled. Top up in Settings → Credits and try again.");
      } else toast.error("Upload failed", errorMessage(error));
    } finally {
      setUploading(false);
      if (input.current) input.current.value = "";
    }
  };

  const toggleContext = async (doc: Document) => {
    if (busyRef.current) return;
    busyRef.current = true;
    const toContext = doc.usage !== "context";
    setBusyDocumentId(doc.id);
    try {
      const updated = await setDocumentUsage(doc.id, toContext);
      useDocumentsStore.getState().upsert(updated);
      if (toContext) toast.success("Added to business context", `Pendro is reading "${doc.name}" into the context it uses on every call.`);
      else toast.info("Removed from business context", `"${doc.name}" no longer informs Pendro.`);
    } catch (error) {
      if (error instanceof OutOfCreditError) {
        warnOutOfCredit("Couldn't analyze for business context. Top up in Settings → Credits and try again.");
      } else toast.error("Couldn't update business context", errorMessage(error));
    } finally {
      busyRef.current = false;
      setBusyDocumentId(null);
    }
  };

  const remove = async (doc: Document) => {
    if (!window.confirm(`Delete "${doc.name}"? This can't be undone.`)) return;
    try {
      await deleteDocument(doc.id);
      useDocumentsStore.getState().remove(doc.id);
      setDeleted((gone) => new Set([...gone, doc.id]));
    } catch (error) {
      toast.error("Delete failed", errorMessage(error));
    }
  };

  const onDrag = (event: DragEvent, over: boolean) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(over);
  };

  const shown = useMemo(() => searchDocuments(withHeldRows(paged.rows, held, !paged.more, deleted), query), [paged.rows, held, paged.more, deleted, query]);
  const none = held.length === 0 && anyDocuments !== true && shown.length === 0;
  const rowKey = useCallback((index: number) => shown[index]!.id, [shown]);
  const view = useListWindow<HTMLDivElement>(shown.length, { estimateSize: rowEstimate, getItemKey: rowKey });

  return (
    <div className="mx-auto flex w-full max-w-[1200px] flex-col gap-4 p-6">
      <Card
        className={cn("flex flex-col items-center gap-3 border-2 border-dashed p-8 text-center", dragOver && "border-primary bg-primary/5")}
        data-testid="upload-card"
        onDragEnter={(e) => onDrag(e, true)}
        onDragOver={(e) => onDrag(e, true)}
        onDragLeave={(e) => onDrag(e, false)}
        onDrop={(e) => {
          onDrag(e, false);
          void upload(Array.from(e.dataTransfer.files));
        }}
      >
        <div className="flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">
          {uploading ? <Loader2 className="size-5 animate-spin" aria-hidden /> : <Upload className="size-5" aria-hidden />}
        </div>
        <h2 className="text-base font-semibold">Upload a document to fill</h2>
        <p className="text-sm text-muted-foreground">
          PDF or Word (.docx), up to 25 MB. Pendro reads it, summarizes it, and flags every field that needs filling.
        </p>
        <p className="max-w-xl text-xs text-amber-400">
          Fills best with a native, fillable PDF (real form fields) or a Word doc with form fields or placeholders. Scanned PDFs, or plain documents that are
          just text with blank lines, may not fill every field correctly.
        </p>
        <input ref={input} type="file" accept={ACCEPT} className="hidden" data-testid="file-input" onChange={(e) => void upload(e.target.files)} />
        <Button disabled={uploading} onClick={() => input.current?.click()}>
          <Upload aria-hidden /> {uploading ? "Analyzing…" : "Pick a file"}
        </Button>
        <p className="text-xs text-muted-foreground">…or drop the file anywhere on this card.</p>
        <div className="flex items-center gap-2">
          <Switch id="use-as-context" checked={useAsContext} onCheckedChange={setUseAsContext} disabled={uploading} />
          <label htmlFor="use-as-context" className="flex items-center gap-1.5 text-sm">
            <Building2 className="size-4" aria-hidden /> This describes my business — use it as context on every call
          </label>
        </div>
      </Card>

      <div className="relative w-full md:max-w-md">
        <Search className="absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
        <Input
          className="pl-9"
          aria-label="Search documents"
          placeholder="Search by document name or summary…"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
      </div>

      {paged.loading && paged.rows.length === 0 && held.length === 0 ? (
        <Card className="flex items-center justify-center gap-2 p-8 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" aria-hidden /> Loading documents…
        </Card>
      ) : shown.length === 0 && !paged.more ? (
        <Card className="flex flex-col items-center gap-1 p-8 text-center">
          <FileText className="size-6 text-muted-foreground" aria-hidden />
          <p className="text-sm font-medium">{none ? "No documents yet" : "Nothing matches that search"}</p>
          <p className="text-xs text-muted-foreground">{none ? "Upload a PDF above and Pendro will analyze it for you." : "Try a different query."}</p>
        </Card>
      ) : (
        <>
          {/* Only the rows in view are drawn: a heavy user's thousands of documents stay a frame or two. */}
          <Card className="overflow-hidden">
            <div ref={view.listRef} style={view.listStyle}>
              {view.rows.map((at) => {
                const doc = shown[at.index]!;
                return (
                  <div key={at.key} {...windowRowProps(at)} className={cn(at.index < shown.length - 1 && "border-b border-border")}>
                    <DocumentRow
                      doc={doc}
                      busy={busyDocumentId === doc.id}
                      to={`/documents/${doc.id}`}
                      onDelete={(e) => {
                        e.stopPropagation();
                        void remove(doc);
                      }}
                      onToggleContext={(e) => {
                        e.stopPropagation();
                        void toggleContext(doc);
                      }}
                    />
                  </div>
                );
              })}
            </div>
          </Card>
          <ShowMore
            more={paged.more}
            reading={paged.loadingMore}
            disabled={paged.loadingMore || paged.loading}
            shown={paged.rows.length}
            entries={shown.length}
            noun={DOCUMENT_NOUN}
            onMore={() => void paged.loadMore()}
          />
        </>
      )}
    </div>
  );
}

export interface DocumentRowProps {
  doc: Document;
  busy: boolean;
  to: string;
  onDelete(event: MouseEvent): void;
  onToggleContext(event: MouseEvent): void;
}

export function DocumentRow({ doc, busy, to, onDelete, onToggleContext }: DocumentRowProps) {
  const count = fieldCount(doc);
  const isContext = doc.usage === "context";
  return (
    // The link and the row's buttons are siblings; the link's layer stretches over the whole row, under the buttons.
    <div data-testid="document-row" className="group relative flex w-full items-center gap-3 px-4 py-3 text-left hover:bg-secondary/40">
      <FileText className="size-5 shrink-0 text-muted-foreground" aria-hidden />
      <Link to={to} className="min-w-0 flex-1 rounded-sm after:absolute after:inset-0 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-medium">{doc.name}</span>
          <DocumentStateBadge state={doc.state} />
        </div>
        <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
          <span>{formatDayLabel(doc.created_at)}</span>
          {count > 0 && <span>{count} fields</span>}
          {doc.meeting_id && (
            <span className="flex items-center gap-1">
              <Sparkles className="size-3" aria-hidden /> attached to meeting
            </span>
          )}
          {isContext && (
            <span className="flex items-center gap-1">
              <Building2 className="size-3" aria-hidden /> business context
            </span>
          )}
        </div>
      </Link>
      <Button
        variant="ghost"
        size="iconSm"
        title={isContext ? "Remove from business context" : "Use as business context"}
        aria-label={isContext ? "Remove from business context" : "Use as business context"}
        disabled={busy}
        className={cn("relative", isContext ? "text-primary" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100")}
        onClick={onToggleContext}
      >
        {busy ? <Loader2 className="animate-spin" aria-hidden /> : <Building2 aria-hidden />}
      </Button>
      <Button
        variant="ghost"
        size="iconSm"
        title="Delete"
        aria-label="Delete"
        className="relative opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
        onClick={onDelete}
      >
        <Trash2 aria-hidden />
      </Button>
    </div>
  );
}

const BADGES: Record<string, { label: string; variant: "outline" | "warning" | "success" | "danger"; icon?: "spin" | "dashed" | "check" | "alert" }> = {
  uploaded: { label: "Analyzing", variant: "outline", icon: "spin" },
  analyzing: { label: "Analyzing", variant: "outline", icon: "spin" },
  analyzed: { label: "Needs filling", variant: "warning", icon: "dashed" },
  filling: { label: "Filling", variant: "outline", icon: "spin" },
  filled: { label: "Filled", variant: "success", icon: "check" },
  failed: { label: "Failed", variant: "danger", icon: "alert" },
};

/** The state of a document; `plain` leaves out the icon of "Needs filling" (the document page). */
export function DocumentStateBadge({ state, plain = false }: { state: string; plain?: boolean }) {
  const known = Object.hasOwn(BADGES, state) ? BADGES[state]! : { label: state, variant: "outline" as const };
  const icon = known.icon === "dashed" && plain ? undefined : known.icon;
  return (
    <Badge variant={known.variant} className="inline-flex items-center gap-1" data-testid="document-state">
      {icon === "spin" && <Loader2 className="size-3 animate-spin" aria-hidden />}
      {icon === "dashed" && <CircleDashed className="size-3" aria-hidden />}
      {icon === "check" && <CircleCheck className="size-3" aria-hidden />}
      {icon === "alert" && <TriangleAlert className="size-3" aria-hidden />}
      {known.label}
    </Badge>
  );
}
