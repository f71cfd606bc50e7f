import { useRef, useState } from "react";
import { Check, FileText, Loader2, Paperclip, Plus, X } from "lucide-react";
import { Badge, Button } from "../core/ui";
import { cn } from "../core/lib/cn";
import { errorMessage } from "../core/lib/errors";
import { toast } from "../core/toast/store";
import { formatFileSize, pickLocalAttachment, type AttachmentOption, type ComposeAttachment } from "../shared/mail/attachments";

export interface AttachmentsSectionProps {
  attachments: ComposeAttachment[];
  options: AttachmentOption[];
  listShown: boolean;
  sending: boolean;
  /** Changes with every opening of the dialog: a pick started before it adds nothing after it. */
  opening: number;
  onToggleList(): void;
  onAdd(entry: ComposeAttachment): void;
  onRemove(key: string): void;
}

export function AttachmentsSection({ attachments, options, listShown, sending, opening, onToggleList, onAdd, onRemove }: AttachmentsSectionProps) {
  const [picking, setPicking] = useState(false);
  const currentOpening = useRef(opening);
  currentOpening.current = opening;
  const attached = new Set(attachments.map((a) => a.key));

  const pick = async () => {
    const startedIn = opening;
    setPicking(true);
    try {
      const local = await pickLocalAttachment();
      if (local && startedIn === currentOpening.current)
        onAdd({ key: `local:${crypto.randomUUID()}`, name: local.name, sizeLabel: formatFileSize(local.sizeBytes), input: local.input });
    } catch (error) {
      toast.error("Couldn't attach that file", errorMessage(error));
    } finally {
      setPicking(false);
    }
  };

  return (
    <section className="grid gap-2" aria-label="Attachments">
      <div className="flex items-center gap-2">
        <h3 className="text-xs font-medium text-muted-foreground">Attachments</h3>
        <div className="ml-auto flex gap-1.5">
          <Button type="button" size="sm" variant="outline" disabled={sending} aria-expanded={listShown} onClick={onToggleList}>
            <FileText aria-hidden />
            From Pendro
          </Button>
          <Button type="button" size="sm" variant="outline" disabled={sending || picking} onClick={() => void pick()}>
            {picking ? <Loader2 className="animate-spin" aria-hidden /> : <Paperclip aria-hidden />}
            Attach file
          </Button>
        </div>
      </div>

      {attachments.length > 0 && (
        <ul className="flex flex-wrap gap-1.5" aria-label="Attached">
          {attachments.map((a) => (
            <li
              key={a.key}
              data-testid="attachment-chip"
              className="inline-flex max-w-64 items-center gap-1.5 rounded-md border border-border bg-pendro-surface-2 px-2 py-1 text-xs"
            >
              <FileText className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
              <span className="truncate" title={a.name}>
                {a.name}
              </span>
              {a.sizeLabel && <span className="shrink-0 text-muted-foreground">{a.sizeLabel}</span>}
              <button
                type="button"
                aria-label={`Remove ${a.name}`}
                disabled={sending}
                className="shrink-0 rounded p-0.5 text-muted-foreground hover:text-foreground disabled:opacity-40"
                onClick={() => onRemove(a.key)}
              >
                <X className="size-3" aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}

      {listShown && (
        <div className="max-h-48 overflow-y-auto rounded-lg border border-border" data-testid="attachment-options">
          {options.length === 0 ? (
            <p className="p-3 text-xs text-muted-foreground">No documents in Pendro yet — use “Attach file” to add one from your computer.</p>
          ) : (
            <ul>
              {options.map((o) => {
                const added = attached.has(o.key);
                return (
                  <li key={o.key}>
                    <button
                      type="button"
                      disabled={added || sending}
                      onClick={() => onAdd({ key: o.key, name: o.name, input: o.input })}
                      className={cn(
                        "flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-secondary disabled:hover:bg-transparent",
                        added && "text-muted-foreground",
                      )}
                    >
                      <FileText className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="min-w-0 flex-1 truncate">{o.name}</span>
                      {o.fromThisMeeting && <Badge variant="secondary">this meeting</Badge>}
                      {added ? (
                        <Check className="size-4 shrink-0 text-pendro-spring" aria-label="Attached" />
                      ) : (
                        <Plus className="size-4 shrink-0" aria-hidden />
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
