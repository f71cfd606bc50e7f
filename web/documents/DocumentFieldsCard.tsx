// The "Fields" card of a document: the detected fields grouped by who
// supplies them, typed values, and Save.
import { CircleCheck, Loader2, Save, Sparkles } from "lucide-react";
import { cn } from "../core/lib/cn";
import { Badge, Button, Card, Input } from "../core/ui";
import { isFilled, type DocumentField, type FieldAudience } from "../shared/documents/fills";
import type { DocumentState } from "./store";

const GROUPS: { audience: FieldAudience; label: string; hint: string }[] = [
  { audience: "self", label: "Your info", hint: "Things you supply." },
  { audience: "recipient", label: "From the recipient", hint: "Ask the other party for these." },
  { audience: "either", label: "Either party", hint: "Could come from either side — the meeting transcript may decide." },
];

export type FieldPatch = Partial<DocumentField>;

/** An edit of one field: a value patch also decides `needs_input`. */
export function applyFieldPatch(field: DocumentField, patch: FieldPatch): DocumentField {
  const next = { ...field, ...patch };
  if ("value" in patch) next.needs_input = patch.value === null || patch.value === undefined || patch.value === "";
  return next;
}

/** Save may not write over a running job, nor mark an unanalysed document filled by its empty list. */
export function canSaveFields(state: DocumentState | string, fieldCount: number): boolean {
  if (state === "analyzing" || state === "filling") return false;
  return fieldCount > 0 || state === "analyzed" || state === "filled";
}

export interface DocumentFieldsCardProps {
  state: DocumentState | string;
  fields: DocumentField[];
  busy: boolean;
  saving: boolean;
  onChange(index: number, patch: FieldPatch): void;
  onSave(): void;
}

export function DocumentFieldsCard({ state, fields, busy, saving, onChange, onSave }: DocumentFieldsCardProps) {
  const filled = fields.filter(isFilled).length;
  return (
    <Card className="flex flex-col gap-4 p-5" data-testid="fields-card">
      <div className="flex items-center gap-2">
        <CircleCheck className="size-4 text-primary" aria-hidden />
        <h2 className="text-sm font-semibold">Fields</h2>
        <span className="text-xs text-muted-foreground">
          · {filled} of {fields.length} filled
        </span>
        <Button size="sm" className="ml-auto" disabled={busy || !canSaveFields(state, fields.length)} onClick={onSave}>
          {saving ? <Loader2 className="animate-spin" aria-hidden /> : <Save aria-hidden />} Save
        </Button>
      </div>
      {fields.length === 0 ? (
        <div className="rounded-lg border border-dashed border-border p-4 text-sm text-muted-foreground">
          {state === "analyzing"
            ? "Detecting fields…"
            : state === "failed"
              ? "Analysis didn't complete. Try Re-analyze."
              : "No fillable fields detected in this document."}
        </div>
      ) : (
        <DocumentFieldsEditor fields={fields} onChange={onChange} />
      )}
    </Card>
  );
}

export function DocumentFieldsEditor({ fields, onChange }: { fields: DocumentField[]; onChange(index: number, patch: FieldPatch): void }) {
  const indexed = fields.map((field, index) => ({ field, index }));
  return (
    <div className="flex flex-col gap-5">
      {GROUPS.map((group) => {
        const entries = indexed.filter((e) => e.field.audience === group.audience);
        if (entries.length === 0) return null;
        return (
          <section key={group.audience} className="flex flex-col gap-2" aria-label={group.label}>
            <h3 className="text-xs text-muted-foreground">
              <span className="font-semibold uppercase tracking-wide">{group.label}</span> · {group.hint}
            </h3>
            {entries.map(({ field, index }) => (
              <DocumentFieldInput key={`${field.label}:${index}`} field={field} onChange={(patch) => onChange(index, patch)} />
            ))}
          </section>
        );
      })}
    </div>
  );
}

const INPUT_TYPES: Partial<Record<DocumentField["type"], string>> = { date: "date", email: "email" };

export function DocumentFieldInput({ field, onChange }: { field: DocumentField; onChange(patch: FieldPatch): void }) {
  const has = isFilled(field);
  return (
    <div className={cn("flex flex-col gap-2 rounded-lg border p-3", has ? "border-primary/60" : "border-border")} data-testid="field">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium">{field.label}</span>
        <Badge variant="outline">{field.type}</Badge>
        {field.inferred_source && (
          <Badge variant={field.inferred_source === "meeting" ? "success" : "secondary"} className="inline-flex items-center gap-1">
            <Sparkles className="size-3" aria-hidden /> from {field.inferred_source}
          </Badge>
        )}
        {!has && <Badge variant="warning">Needs input</Badge>}
      </div>
      {field.description && <p className="text-xs text-muted-foreground">{field.description}</p>}
      <Input
        aria-label={field.label}
        type={INPUT_TYPES[field.type] ?? "text"}
        value={field.value ?? ""}
        placeholder={field.inferred_value ?? "Enter value"}
        onChange={(e) => onChange({ value: e.target.value === "" ? null : e.target.value })}
      />
      {field.source_quote && <blockquote className="border-l-2 border-border pl-3 text-xs italic text-muted-foreground">"{field.source_quote}"</blockquote>}
    </div>
  );
}
