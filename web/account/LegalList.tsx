import { useState } from "react";
import { ArrowRight, ChevronDown, ChevronUp, ShieldCheck } from "lucide-react";
import { Badge, Button, Card } from "../core/ui";
import { cn } from "../core/lib/cn";
import { Spinner } from "./AuthForm";
import { LEGAL_CHECKBOX_LABELS, LEGAL_DOCUMENTS, type LegalDocumentType } from "./legal";

export interface LegalAcceptanceListProps {
  saving: boolean;
  /** Called only with every box checked and nothing saving. */
  onAgree(): void;
}

/**
 * The five documents with their texts and boxes, as both acceptance screens
 * show them. Every box starts unchecked, whatever was accepted before; at
 * most one text is open.
 */
export function LegalAcceptanceList({ saving, onAgree }: LegalAcceptanceListProps) {
  const [checked, setChecked] = useState<Partial<Record<LegalDocumentType, boolean>>>({});
  const [open, setOpen] = useState<LegalDocumentType | null>(null);
  const allChecked = LEGAL_DOCUMENTS.every((d) => checked[d.type]);

  return (
    <div className="flex flex-col gap-3">
      {LEGAL_DOCUMENTS.map((doc) => {
        const isOpen = open === doc.type;
        const textId = `legal-text-${doc.type}`;
        const boxId = `legal-box-${doc.type}`;
        return (
          <Card key={doc.type} className="flex flex-col gap-3 p-4" data-document={doc.type}>
            <div className="flex items-start justify-between gap-3">
              <div className="flex min-w-0 flex-col gap-1">
                <div className="flex flex-wrap items-center gap-2">
                  <h3 className="text-sm font-semibold">{doc.title}</h3>
                  <Badge variant="outline" className="px-1.5 py-0 text-[10px]">
                    {doc.version}
                  </Badge>
                </div>
                <p className="text-xs text-muted-foreground">{doc.summary}</p>
              </div>
              <Button type="button" variant="ghost" size="sm" aria-expanded={isOpen} aria-controls={textId} onClick={() => setOpen(isOpen ? null : doc.type)}>
                {isOpen ? "Hide" : "Read"}
                {isOpen ? <ChevronUp aria-hidden /> : <ChevronDown aria-hidden />}
              </Button>
            </div>
            {isOpen && (
              // Plain text: the Markdown is shown as written, never rendered.
              <pre
                id={textId}
                tabIndex={0}
                aria-label={doc.title}
                className="max-h-64 overflow-y-auto rounded-lg border border-border bg-background p-3 font-sans text-xs leading-relaxed whitespace-pre-wrap text-muted-foreground"
              >
                {doc.body}
              </pre>
            )}
            <label htmlFor={boxId} className="flex cursor-pointer items-start gap-2.5 text-sm">
              <input
                id={boxId}
                type="checkbox"
                className="mt-0.5 size-4 shrink-0 accent-[var(--color-pendro-spring)]"
                checked={checked[doc.type] === true}
                onChange={(event) => setChecked((c) => ({ ...c, [doc.type]: event.target.checked }))}
              />
              <span>{LEGAL_CHECKBOX_LABELS[doc.type]}</span>
            </label>
          </Card>
        );
      })}
      <div className="flex flex-wrap items-center justify-between gap-3 pt-1">
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <ShieldCheck className="size-3.5" aria-hidden />
          Your acceptance is logged with a timestamp.
        </p>
        <Button type="button" disabled={!allChecked || saving} onClick={() => allChecked && !saving && onAgree()} className={cn(saving && "cursor-wait")}>
          {saving && <Spinner />}
          Agree and continue
          <ArrowRight aria-hidden />
        </Button>
      </div>
    </div>
  );
}
