// The meeting's documents on the review page: fill-ready ones are filled from
// the meeting once its summary exists, and what the fill left empty is
// completed by hand.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Check, FileText, Loader2, PenLine } from "lucide-react";
import { supabase } from "../core/backend/client";
import { OutOfCreditError } from "../core/backend/edge-error";
import { errorMessage } from "../core/lib/errors";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, CardContent, type BadgeProps } from "../core/ui";
import type { Document } from "../documents";
import { InlineValueEditor } from "../shared/documents/ValueEditor";
import {
  fillDocument,
  isFilled,
  listMeetingFills,
  normalizeFillFields,
  saveFillFields,
  type DocumentField,
  type DocumentFill,
  type FieldAudience,
} from "../shared/documents/fills";
import { useCreditsStore } from "../shared/plans/credits-store";
import { AttachDocumentPicker } from "../recording";
import { replaceById } from "../core/backend/realtime";

export const AUDIENCE_GROUPS: readonly { audience: FieldAudience; label: string }[] = [
  { audience: "self", label: "Your info" },
  { audience: "recipient", label: "From the recipient" },
  { audience: "either", label: "Either party" },
];

const putFirst = <T extends { id: string }>(list: T[], entry: T): T[] => [entry, ...list.filter((x) => x.id !== entry.id)];

const hasFields = (doc: Document) => normalizeFillFields(doc.fields).length > 0;

function badgeOf(doc: Document, fill: DocumentFill | null, isFilling: boolean, fields: DocumentField[]): { text: string; variant: BadgeProps["variant"] } {
  if (doc.usage === "context") return { text: "Context", variant: "outline" };
  if (doc.state === "analyzing" || doc.state === "uploaded") return { text: "Analyzing…", variant: "warning" };
  if (doc.state === "failed") return { text: "Failed", variant: "danger" };
  if (isFilling || fill?.state === "filling") return { text: "Filling…", variant: "warning" };
  if (fields.length > 0) {
    const filled = fields.filter(isFilled).length;
    return { text: `${filled} / ${fields.length} filled`, variant: filled > 0 ? "success" : "outline" };
  }
  return { text: "Analyzed", variant: "outline" };
}

export function DocumentFieldRow({ field, editable, onSave }: { field: DocumentField; editable: boolean; onSave(value: string): Promise<void> }) {
  const filled = isFilled(field);
  const [open, setOpen] = useState(false);

  if (open)
    return (
      <li className="flex items-center gap-2">
        <InlineValueEditor initial={field.value ?? ""} label={field.label} onSave={onSave} onClose={() => setOpen(false)} />
      </li>
    );

  const canOpen = editable && !filled;
  return (
    <li>
      <button
        type="button"
        className="flex w-full items-center gap-2 text-left text-xs disabled:cursor-default"
        disabled={!canOpen}
        title={canOpen ? "Tap to fill this in" : undefined}
        onClick={() => setOpen(true)}
      >
        {filled ? (
          <Check className="size-3 text-pendro-spring-soft" aria-label="Filled" />
        ) : (
          <PenLine className="size-3 text-muted-foreground" aria-label="Empty" />
        )}
        <span className={filled ? "line-through text-muted-foreground" : ""}>{field.label}</span>
        {filled && <span className="truncate">{field.value}</span>}
      </button>
    </li>
  );
}

export function DocumentFieldList({
  fields,
  editable = false,
  onSaveField,
}: {
  fields: DocumentField[];
  editable?: boolean;
  onSaveField?: (index: number, value: string) => Promise<void>;
}) {
  const canEdit = editable && onSaveField !== undefined;
  return (
    <div className="flex flex-col gap-2">
      {AUDIENCE_GROUPS.map(({ audience, label }) => {
        const members = fields.map((field, index) => ({ field, index })).filter(({ field }) => field.audience === audience);
        if (members.length === 0) return null;
        return (
          <div key={audience} className="flex flex-col gap-1" data-testid={`group-${audience}`}>
            <p className="flex justify-between text-[10px] uppercase tracking-wide text-muted-foreground">
              <span>{label}</span>
              <span>
                {members.filter(({ field }) => isFilled(field)).length}/{members.length}
              </span>
            </p>
            <ul className="flex flex-col gap-1">
              {members.map(({ field, index }) => (
                <DocumentFieldRow key={index} field={field} editable={canEdit} onSave={(value) => onSaveField?.(index, value) ?? Promise.resolve()} />
              ))}
            </ul>
          </div>
        );
      })}
    </div>
  );
}

export interface MeetingDocumentRowProps {
  doc: Document;
  fill: DocumentFill | null;
  isFilling: boolean;
  onEditField(fill: DocumentFill, index: number, value: string): Promise<void>;
  onOpen(): void;
}

export function MeetingDocumentRow({ doc, fill, isFilling, onEditField, onOpen }: MeetingDocumentRowProps) {
  const fields = fill ? fill.fields : normalizeFillFields(doc.fields);
  const badge = badgeOf(doc, fill, isFilling, fields);
  return (
    <li className="flex flex-col gap-2 rounded-lg border border-border p-3" data-testid="document-row">
      <div className="flex items-center gap-2">
        <FileText className="size-4 shrink-0" aria-hidden />
        <span className="flex-1 truncate text-sm font-medium">{doc.name}</span>
        <Badge variant={badge.variant} data-testid="document-badge">
          {badge.text}
        </Badge>
        <Button variant="ghost" size="sm" onClick={onOpen}>
          Open
        </Button>
      </div>
      {doc.usage === "context" ? (
        <p className="text-xs text-muted-foreground">Attached as background context — Pendro reads it but won't fill it.</p>
      ) : fields.length === 0 ? (
        <p className="text-xs text-muted-foreground">No fillable fields detected.</p>
      ) : (
        <>
          <DocumentFieldList fields={fields} editable={fill !== null} onSaveField={fill ? (index, value) => onEditField(fill, index, value) : undefined} />
          {isFilling ? (
            <p className="flex items-center gap-2 text-xs text-muted-foreground">
              <Loader2 className="size-3 animate-spin" aria-hidden /> Filling from the transcript…
            </p>
          ) : (
            !fill && <p className="text-xs text-muted-foreground">Pendro fills this once the summary is ready.</p>
          )}
        </>
      )}
    </li>
  );
}

export function MeetingDocumentsCard({ meetingId, summaryReady }: { meetingId: string; summaryReady: boolean }) {
  const navigate = useNavigate();
  const [documents, setDocuments] = useState<Document[]>([]);
  const [fills, setFills] = useState<DocumentFill[]>([]);
  const [loading, setLoading] = useState(true);
  const [filling, setFilling] = useState<ReadonlySet<string>>(new Set());
  const started = useRef(new Set<string>());
  const fillsRef = useRef(fills);
  fillsRef.current = fills;
  const mounted = useRef(true);
  const loads = useLatestLoad();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const current = loads.start();
    setLoading(true);
    void (async () => {
      const [docs, meetingFills] = await Promise.all([
        Promise.resolve(supabase.from("documents").select("*").eq("meeting_id", meetingId).order("created_at", { ascending: false })).then(
          ({ data, error }) => (error ? [] : ((data ?? []) as Document[])),
          () => [],
        ),
        listMeetingFills(meetingId).catch(() => []),
      ]);
      if (!current()) return;
      setDocuments(docs);
      setFills(meetingFills);
      setLoading(false);
    })();
  }, [meetingId, loads]);

  const mark = (id: string, on: boolean) =>
    setFilling((set) => {
      const next = new Set(set);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  useEffect(() => {
    if (loading || !summaryReady) return;
    const candidates = documents.filter(
      (d) =>
        d.usage === "fill" &&
        (d.state === "analyzed" || d.state === "filled") &&
        hasFields(d) &&
        !fillsRef.current.some((f) => f.template_document_id === d.id) &&
        !started.current.has(d.id),
    );
    if (candidates.length === 0) return;
    for (const d of candidates) started.current.add(d.id);
    void (async () => {
      for (const doc of candidates) {
        if (!mounted.current) return;
        mark(doc.id, true);
        try {
          const fill = await fillDocument({ templateDocumentId: doc.id, meetingId });
          if (!mounted.current) return;
          setFills((list) => putFirst(list, fill));
        } catch (failure) {
          if (!mounted.current) return;
          if (failure instanceof OutOfCreditError) {
            toast.warning("Out of credit", "Top up in Settings → Credits to auto-fill documents.");
            void useCreditsStore.getState().load();
            return;
          }
          toast.error("Couldn't fill a document", errorMessage(failure));
        } finally {
          if (mounted.current) mark(doc.id, false);
        }
      }
    })();
  }, [loading, summaryReady, documents, meetingId]);

  const editField = useCallback(async (fill: DocumentFill, index: number, value: string) => {
    const fields = fill.fields.map((f, i) => (i === index ? { ...f, value, needs_input: false } : f));
    setFills((list) => replaceById(list, { ...fill, fields }));
    try {
      const saved = await saveFillFields(fill.id, fields);
      if (mounted.current) setFills((list) => replaceById(list, saved));
    } catch (failure) {
      toast.error("Couldn't save", errorMessage(failure));
      if (mounted.current) setFills((list) => replaceById(list, fill));
    }
  }, []);

  const attached = (doc: Document) => setDocuments((list) => putFirst(list, doc));

  return (
    <Card data-testid="documents-card">
      <CardContent className="flex flex-col gap-3 pt-5">
        <div className="flex items-start gap-2">
          <div className="flex-1">
            <h2 className="text-base font-semibold">Documents</h2>
            <p className="text-xs text-muted-foreground">Pendro fills these from the transcript. Tap anything it couldn't fill to complete it by hand.</p>
          </div>
          <AttachDocumentPicker meetingId={meetingId} attachedDocIds={documents.map((d) => d.id)} onAttached={attached} />
        </div>
        {loading ? (
          <p className="flex items-center gap-2 text-xs text-muted-foreground">
            <Loader2 className="size-3 animate-spin" aria-hidden /> Loading…
          </p>
        ) : documents.length === 0 ? (
          <p className="text-xs text-muted-foreground">
            No documents attached. Use <strong>Add document</strong> to attach a form or contract — Pendro fills it from this meeting's transcript.
          </p>
        ) : (
          <ul className="flex flex-col gap-2">
            {documents.map((doc) => (
              <MeetingDocumentRow
                key={doc.id}
                doc={doc}
                fill={fills.find((f) => f.template_document_id === doc.id) ?? null}
                isFilling={filling.has(doc.id)}
                onEditField={editField}
                onOpen={() => navigate(`/documents/${doc.id}`)}
              />
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
