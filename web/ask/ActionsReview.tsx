// A run of the actions store drawn under the message that proposed it: the
// cards and Run while in review, progress, then one row per result.
import { Fragment, useState } from "react";
import { Check, CircleMinus, ExternalLink as ExternalLinkIcon, LoaderCircle, ShieldCheck, Undo2, X } from "lucide-react";
import { Badge, Button } from "../core/ui";
import { cn } from "../core/lib/cn";
import { ExternalLink, httpUrl } from "../core/lib/ExternalLink";
import type { ActionIntent } from "../shared/answer-stream/schemas";
import type { DispatchResult } from "./actions";
import { useActionsStore } from "./actions-store";
import { describeIntent, describeIntentContent, describeIntentKind, type ContentEntry } from "./intent-labels";

const FOLD_CHARS = 280;
const FOLD_LINES = 4;

/** Text from outside (the assistant, a transcript, mail), drawn as text; a long one folds until "Show all". */
function FoldedText({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  const lines = text.split("\n");
  const long = text.length > FOLD_CHARS || lines.length > FOLD_LINES;
  const shown = open || !long ? text : `${lines.slice(0, FOLD_LINES).join("\n").slice(0, FOLD_CHARS).trimEnd()}…`;
  return (
    <>
      <span className="whitespace-pre-wrap break-words">{shown}</span>
      {long && !open && (
        <button type="button" className="ml-1 text-primary hover:underline" onClick={() => setOpen(true)}>
          Show all
        </button>
      )}
    </>
  );
}

function ContentValue({ entry }: { entry: ContentEntry }) {
  if ("link" in entry)
    return (
      <ExternalLink href={entry.link} className="break-all text-primary hover:underline">
        {entry.link}
      </ExternalLink>
    );
  if ("text" in entry) return <FoldedText text={entry.text} />;
  return (
    <ul className="grid gap-0.5">
      {entry.items.map((item, i) => (
        <li key={i} className="break-words">
          <FoldedText text={item.text} />
          {/* A name written by someone else can't reorder the address beside it. */}
          {item.aside !== "" && (
            <span className="text-muted-foreground">
              {" "}
              (<bdi>{item.aside}</bdi>)
            </span>
          )}
        </li>
      ))}
    </ul>
  );
}

/** What an external intent sends out, in full, so the user sees every recipient and word before Run. */
function IntentContent({ entries }: { entries: ContentEntry[] }) {
  return (
    <dl data-testid="intent-content" className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      {entries.map((entry, i) => (
        <Fragment key={i}>
          <dt className="text-muted-foreground">{entry.label}</dt>
          <dd className="min-w-0">
            <ContentValue entry={entry} />
          </dd>
        </Fragment>
      ))}
    </dl>
  );
}

export function IntentCard({ intent }: { intent: ActionIntent }) {
  const { icon: Icon, label, detail, external } = describeIntent(intent);
  const content = external ? describeIntentContent(intent) : [];
  return (
    <div data-testid="intent-card" className="flex items-start gap-3 rounded-lg border border-border p-2.5">
      <div className="flex size-7 shrink-0 items-center justify-center rounded-md bg-pendro-surface-2">
        <Icon className="size-4" aria-hidden />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-sm font-medium">
          {label}
          {external && (
            <Badge variant="outline" className="uppercase">
              external
            </Badge>
          )}
        </div>
        {content.length > 0 ? <IntentContent entries={content} /> : detail !== "" && <div className="truncate text-xs text-muted-foreground">{detail}</div>}
      </div>
    </div>
  );
}

const MARKS = {
  applied: <Check className="size-4 text-primary" aria-label="applied" />,
  failed: <X className="size-4 text-destructive" aria-label="failed" />,
  skipped: <CircleMinus className="size-4 text-muted-foreground" aria-label="skipped" />,
};

export function ActionResults({ result }: { result: DispatchResult }) {
  const undone = useActionsStore((s) => result.ledger_id !== null && s.undone.includes(result.ledger_id));
  const undoing = useActionsStore((s) => s.undoing !== null && s.undoing === result.ledger_id);
  const { icon: Icon, label } = describeIntentKind(result.intent_kind);
  const undoable = result.status === "applied" && result.ledger_id !== null && result.external_url !== null && !undone;
  return (
    <div data-testid="action-result" data-status={result.status} className="flex items-start gap-2 rounded-lg border border-border p-2.5 text-sm">
      {MARKS[result.status]}
      <Icon className="size-4 text-muted-foreground" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span>{label}</span>
          {undone && <span className="text-[10px] uppercase tracking-wide text-muted-foreground">undone</span>}
        </div>
        {result.error !== null && result.status !== "applied" && (
          <div className={cn("text-xs", result.status === "failed" ? "text-destructive" : "text-muted-foreground")}>{result.error}</div>
        )}
        {httpUrl(result.external_url) && (
          <ExternalLink href={result.external_url} className="inline-flex items-center gap-1 text-xs text-primary hover:underline">
            <ExternalLinkIcon className="size-3" aria-hidden /> View
          </ExternalLink>
        )}
      </div>
      {undoable && (
        <Button variant="outline" size="sm" disabled={undoing} onClick={() => void useActionsStore.getState().undo(result.ledger_id!)}>
          {undoing ? <LoaderCircle className="size-4 animate-spin" aria-hidden /> : <Undo2 className="size-4" aria-hidden />} Undo
        </Button>
      )}
    </div>
  );
}

const NOTICE = "Nothing runs until you confirm. External actions (CRM, calendar, Slack, e-signature) can be undone for 5 minutes after they run.";

export function ActionsReview({ command }: { command: string }) {
  const mine = useActionsStore((s) => s.command === command);
  const phase = useActionsStore((s) => s.phase);
  const intents = useActionsStore((s) => s.intents);
  const results = useActionsStore((s) => s.results);
  if (!mine || phase === "proposing") return null;
  const n = intents.length;
  return (
    <div data-testid="actions-review" data-phase={phase} className="mt-3 flex flex-col gap-2 border-t border-border pt-3">
      {phase === "dispatching" && (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <LoaderCircle className="size-4 animate-spin" aria-hidden /> Running your actions…
        </div>
      )}
      {phase === "review" && n === 0 && <p className="text-sm text-muted-foreground">Nothing actionable here.</p>}
      {phase === "review" && n > 0 && (
        <>
          {intents.map((intent, i) => (
            <IntentCard key={i} intent={intent} />
          ))}
          <p className="flex items-start gap-2 text-xs text-muted-foreground">
            <ShieldCheck className="size-4 shrink-0" aria-hidden /> {NOTICE}
          </p>
          <div className="flex justify-end gap-2">
            <Button variant="outline" size="sm" onClick={() => useActionsStore.getState().reset()}>
              Cancel
            </Button>
            <Button size="sm" onClick={() => void useActionsStore.getState().confirm()}>
              Run {n} action{n === 1 ? "" : "s"}
            </Button>
          </div>
        </>
      )}
      {phase === "results" && results.map((result, i) => <ActionResults key={i} result={result} />)}
    </div>
  );
}
