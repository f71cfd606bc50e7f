// Before a recording starts: which PDFs the new meeting fills, or keeps in
// mind as context. The dialog only collects the picks; the launcher links them.
import { useEffect, useState, type ReactNode } from "react";
import { FileText, Loader2, Sparkles, X, BookOpen } from "lucide-react";
import { Badge, Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from "../core/ui";
import { cn } from "../core/lib/cn";
import { useDocumentsStore, type Document, type DocumentUsage } from "./store";

export type DocumentPicks = Record<string, DocumentUsage>;

export interface AttachDocumentsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onConfirm(picks: DocumentPicks): void | Promise<void>;
  busy?: boolean;
}

/** Choosing the usage already picked clears the pick; any other replaces it. */
export function togglePick(picks: DocumentPicks, id: string, usage: DocumentUsage | null): DocumentPicks {
  const { [id]: current, ...rest } = picks;
  return usage === null || current === usage ? rest : { ...rest, [id]: usage };
}

export function AttachDocumentsDialog({ open, onOpenChange, onConfirm, busy = false }: AttachDocumentsDialogProps) {
  const documents = useDocumentsStore((s) => s.documents);
  const isLoading = useDocumentsStore((s) => s.isLoading);
  const [picks, setPicks] = useState<DocumentPicks>({});
  const [filter, setFilter] = useState("");

  useEffect(() => {
    if (!open) return;
    setPicks({});
    setFilter("");
    void useDocumentsStore.getState().loadDocuments();
  }, [open]);

  const needle = filter.trim().toLowerCase();
  const candidates = documents.filter((d) => d.format === "pdf" && (needle === "" || d.name.toLowerCase().includes(needle)));
  const waiting = isLoading && documents.length === 0;
  const picked = Object.values(picks);
  const toFill = picked.filter((u) => u === "fill").length;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <FileText className="size-5" aria-hidden /> Attach documents to this meeting
          </DialogTitle>
          <DialogDescription>
            Pick PDFs Pendro should fill out from the conversation, or ones it should keep in mind as context. Skip if nothing applies — you can always attach
            later.
          </DialogDescription>
        </DialogHeader>
        <Input placeholder="Filter by name…" value={filter} onChange={(e) => setFilter(e.target.value)} disabled={waiting} aria-label="Filter by name" />
        <div className="max-h-80 overflow-y-auto">
          {waiting ? (
            <div className="flex justify-center p-6" role="status" aria-label="Loading documents">
              <Loader2 className="size-5 animate-spin text-muted-foreground" aria-hidden />
            </div>
          ) : candidates.length === 0 ? (
            <AttachDocumentsEmptyState hasFilter={needle !== ""} />
          ) : (
            <ul className="flex flex-col gap-1">
              {candidates.map((doc) => (
                <AttachDocumentRow key={doc.id} doc={doc} pick={picks[doc.id] ?? null} onPick={(usage) => setPicks((p) => togglePick(p, doc.id, usage))} />
              ))}
            </ul>
          )}
        </div>
        {picked.length > 0 && (
          <p className="text-xs text-muted-foreground">
            {toFill} to fill · {picked.length - toFill} for context
          </p>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" disabled={busy} onClick={() => void onConfirm({})}>
            Skip — start without documents
          </Button>
          <Button disabled={busy} onClick={() => void onConfirm(picks)}>
            {busy && <Loader2 className="animate-spin" aria-hidden />}
            Start recording{picked.length > 0 ? ` (${picked.length})` : ""}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

export function AttachDocumentRow({ doc, pick, onPick }: { doc: Document; pick: DocumentUsage | null; onPick(usage: DocumentUsage | null): void }) {
  const ready = doc.state === "analyzed" || doc.state === "filled";
  return (
    <li className={cn("flex items-center gap-3 rounded-lg px-3 py-2", pick && "bg-primary/5")} data-testid="attach-row">
      <FileText className={cn("size-4 shrink-0", pick ? "text-primary" : "text-muted-foreground")} aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm">{doc.name}</div>
        <div className="text-xs text-muted-foreground">{Math.round(doc.size_bytes / 1024)} KB</div>
      </div>
      {!ready && <Badge variant="outline">{doc.state}</Badge>}
      <UsagePill icon={<Sparkles aria-hidden />} label="To fill" tone="primary" active={pick === "fill"} onClick={() => onPick("fill")} />
      <UsagePill icon={<BookOpen aria-hidden />} label="Context" tone="muted" active={pick === "context"} onClick={() => onPick("context")} />
      {pick && (
        <Button variant="ghost" size="iconSm" title="Clear" aria-label="Clear" onClick={() => onPick(null)}>
          <X aria-hidden />
        </Button>
      )}
    </li>
  );
}

export function UsagePill({
  icon,
  label,
  tone,
  active,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  tone: "primary" | "muted";
  active: boolean;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "inline-flex items-center gap-1 rounded-full border px-2.5 py-1 text-xs [&_svg]:size-3",
        !active && "border-border text-muted-foreground hover:bg-secondary",
        active && tone === "primary" && "border-primary bg-primary/15 text-primary",
        active && tone === "muted" && "border-border bg-secondary text-foreground",
      )}
    >
      {icon}
      {label}
    </button>
  );
}

export function AttachDocumentsEmptyState({ hasFilter }: { hasFilter: boolean }) {
  return (
    <div className="flex flex-col items-center gap-1 p-6 text-center">
      <FileText className="size-6 text-muted-foreground" aria-hidden />
      <p className="text-sm font-medium">{hasFilter ? "No matches" : "No PDFs yet"}</p>
      <p className="text-xs text-muted-foreground">{hasFilter ? "Try a different filter." : "Upload PDFs from the Documents page first."}</p>
    </div>
  );
}
