// The in-meeting documents panel: the attached documents' fields as one
// checklist of variables, grabbed from the conversation with a tap or typed.
import { useMemo, useState } from "react";
import { Check, Circle, Loader2, Pencil } from "lucide-react";
import { OutOfCreditError } from "../core/backend/edge-error";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { toast } from "../core/toast/store";
import type { Document } from "../documents";
import { extractField, saveFieldCapture, type FieldCapture } from "../shared/documents/captures";
import { InlineValueEditor } from "../shared/documents/ValueEditor";
import { useCreditsStore } from "../shared/plans/credits-store";
import { AttachDocumentPicker } from "./AttachDocumentPicker";
import {
  FIELD_AUDIENCE_GROUPS,
  analyzingCount,
  documentVariables,
  recipientQuestions,
  useFieldCaptures,
  type CaptureMap,
  type DocumentVariable,
} from "./meeting-documents";

const hasValue = (capture: FieldCapture | undefined) => typeof capture?.value === "string" && capture.value !== "";

export interface FieldCaptureRowProps {
  variable: DocumentVariable;
  capture: FieldCapture | undefined;
  /** Looks the variable up in the conversation; true when a value was found and stored. */
  onGrab(): Promise<boolean>;
  onSave(value: string): Promise<void>;
}

export function FieldCaptureRow({ variable, capture, onGrab, onSave }: FieldCaptureRowProps) {
  const [typing, setTyping] = useState<string | null>(null);
  const [grabbing, setGrabbing] = useState(false);

  const grab = async () => {
    if (grabbing) return;
    setGrabbing(true);
    let found: boolean;
    try {
      found = await onGrab();
    } finally {
      setGrabbing(false);
    }
    if (!found) setTyping("");
  };

  if (typing !== null)
    return (
      <li className="flex items-center gap-2 py-1" data-testid="capture-row" data-look="typing">
        <InlineValueEditor className="h-8" initial={typing} label={variable.label} onSave={onSave} onClose={() => setTyping(null)} />
      </li>
    );

  if (hasValue(capture))
    return (
      <li className="flex items-center gap-2 py-1 text-sm" data-testid="capture-row" data-look="captured">
        <Check className="size-4 shrink-0 text-pendro-spring" aria-hidden />
        <span className="shrink-0 text-muted-foreground line-through">{variable.label}</span>
        <span className="min-w-0 flex-1 truncate" data-testid="capture-value">
          {capture!.value}
        </span>
        <button
          type="button"
          title="Edit"
          aria-label={`Edit ${variable.label}`}
          className="rounded p-1 text-muted-foreground hover:bg-muted"
          onClick={() => setTyping(capture!.value)}
        >
          <Pencil className="size-3.5" aria-hidden />
        </button>
      </li>
    );

  return (
    <li className="flex items-center gap-2 py-1 text-sm" data-testid="capture-row" data-look="open">
      {grabbing ? (
        <Loader2 className="size-4 shrink-0 animate-spin text-muted-foreground" aria-hidden />
      ) : (
        <Circle className="size-4 shrink-0 text-muted-foreground" strokeDasharray="3 3" aria-hidden />
      )}
      <button
        type="button"
        title="Tap to grab from the conversation"
        className="min-w-0 truncate text-left hover:underline disabled:no-underline"
        disabled={grabbing}
        onClick={() => void grab()}
      >
        {variable.label}
      </button>
      {grabbing ? (
        <span className="text-xs text-muted-foreground">grabbing…</span>
      ) : (
        <button type="button" title="Type it manually" className="ml-auto text-xs text-muted-foreground hover:underline" onClick={() => setTyping("")}>
          type
        </button>
      )}
    </li>
  );
}

export interface FieldCaptureListProps {
  variables: DocumentVariable[];
  captures: CaptureMap;
  onGrab(variable: DocumentVariable): Promise<boolean>;
  onSave(variable: DocumentVariable, value: string): Promise<void>;
}

export function FieldCaptureList({ variables, captures, onGrab, onSave }: FieldCaptureListProps) {
  return (
    <div className="flex flex-col gap-3">
      {FIELD_AUDIENCE_GROUPS.map(({ audience, label }) => {
        const members = variables.filter((v) => v.audience === audience);
        if (members.length === 0) return null;
        const done = members.filter((v) => hasValue(captures[v.key])).length;
        return (
          <section key={audience} aria-label={label}>
            <div className="flex items-center justify-between text-xs font-medium text-muted-foreground">
              <span>{label}</span>
              <span data-testid="group-count">
                {done}/{members.length}
              </span>
            </div>
            <ul>
              {members.map((v) => (
                <FieldCaptureRow key={v.key} variable={v} capture={captures[v.key]} onGrab={() => onGrab(v)} onSave={(value) => onSave(v, value)} />
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

export interface MeetingDocumentsPanelProps {
  docs: Document[];
  meetingId: string;
  onAttached(document: Document): void;
  getTailText(): string;
  className?: string;
}

export function MeetingDocumentsPanel({ docs, meetingId, onAttached, getTailText, className }: MeetingDocumentsPanelProps) {
  const variables = useMemo(() => documentVariables(docs), [docs]);
  const questions = useMemo(() => recipientQuestions(docs), [docs]);
  const analyzing = analyzingCount(docs);
  const { captures, put } = useFieldCaptures(meetingId);

  const grab = async (v: DocumentVariable): Promise<boolean> => {
    try {
      const answer = await extractField({
        meetingId,
        field: { label: v.label, description: v.description, type: v.type, audience: v.audience },
        tailText: getTailText(),
      });
      if (answer.found !== true || typeof answer.value !== "string" || answer.value === "") return false;
      const saved = await saveFieldCapture({
        meetingId,
        varKey: v.key,
        label: v.label,
        fieldType: v.type,
        audience: v.audience,
        value: answer.value,
        sourceQuote: typeof answer.source_quote === "string" ? answer.source_quote : null,
        via: "ai",
      });
      put(saved);
      return true;
    } catch (error) {
      if (error instanceof OutOfCreditError) {
        toast.warning("Out of credit", "Top up in Settings → Credits to grab variables.");
        void useCreditsStore.getState().load();
      } else toast.error("Couldn't grab that", errorMessage(error));
      return false;
    }
  };

  const save = async (v: DocumentVariable, value: string) => {
    try {
      put(await saveFieldCapture({ meetingId, varKey: v.key, label: v.label, fieldType: v.type, audience: v.audience, value, via: "manual" }));
    } catch (error) {
      toast.error("Couldn't save", errorMessage(error));
    }
  };

  return (
    <div className={cn("flex min-h-0 flex-col gap-2 rounded-lg border border-border bg-pendro-surface p-3", className)} data-testid="meeting-documents">
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold">
          Document variables{variables.length > 0 && <span className="font-normal text-muted-foreground"> · {variables.length}</span>}
        </h2>
        <div className="ml-auto">
          <AttachDocumentPicker meetingId={meetingId} attachedDocIds={docs.map((d) => d.id)} onAttached={onAttached} />
        </div>
      </div>
      {docs.length === 0 ? (
        <p className="text-xs text-muted-foreground">
          Attach a form or contract — its fields show up here as one checklist. Tap a variable when it comes up to grab it from the conversation.
        </p>
      ) : (
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto">
          {analyzing > 0 && (
            <p className="flex items-center gap-2 text-xs text-muted-foreground" role="status">
              <Loader2 className="size-3 animate-spin" aria-hidden /> Analyzing {analyzing} {analyzing === 1 ? "document" : "documents"}…
            </p>
          )}
          {variables.length > 0 ? (
            <>
              <p className="text-xs text-muted-foreground">Tap a variable to grab it from the call</p>
              <FieldCaptureList variables={variables} captures={captures} onGrab={grab} onSave={save} />
            </>
          ) : (
            analyzing === 0 && (
              <p className="rounded-lg border border-dashed border-border p-3 text-xs text-muted-foreground">
                No fillable variables detected in the attached {docs.length > 1 ? "documents" : "document"}.
              </p>
            )
          )}
          {questions.length > 0 && (
            <div>
              <p className="text-xs font-medium text-muted-foreground">Ask the recipient</p>
              <ul className="list-disc pl-5 text-sm">
                {questions.map((q, i) => (
                  <li key={i}>{q}</li>
                ))}
              </ul>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
