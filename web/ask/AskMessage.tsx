// One message of the ask conversation. Answers are plain text: nothing in
// them is read as markup.
import { memo } from "react";
import { LoaderCircle, Mic } from "lucide-react";
import { cn } from "../core/lib/cn";
import type { AskSource } from "../shared/answer-stream/ask-stream";
import { ActionsReview } from "./ActionsReview";
import type { AskChatMessage } from "./store";

/** The header's sources pass unchecked: only entries with a text id and title become chips. */
const chips = (sources: unknown[] | undefined): AskSource[] =>
  (sources ?? []).filter(
    (s): s is AskSource => typeof s === "object" && s !== null && typeof (s as AskSource).id === "string" && typeof (s as AskSource).title === "string",
  );

interface AskMessageProps {
  m: AskChatMessage;
  onOpenMeeting(id: string): void;
  pendingLabel: string;
}

function AskMessageView({ m, onOpenMeeting, pendingLabel }: AskMessageProps) {
  const mine = m.role === "user";
  const sources = chips(m.sources);
  return (
    <div data-testid="ask-message" data-role={m.role} className={cn("flex", mine ? "justify-end" : "justify-start")}>
      <div className={cn("rounded-2xl px-3.5 py-2.5 text-sm", mine ? "max-w-[85%] bg-primary text-primary-foreground" : "max-w-[90%] bg-pendro-surface-2")}>
        {m.error !== undefined ? (
          <p className="text-destructive">Couldn't answer: {m.error}</p>
        ) : m.streaming && m.text === "" ? (
          <p className="flex items-center gap-2 text-muted-foreground">
            <LoaderCircle className="size-4 animate-spin" aria-hidden /> {pendingLabel}
          </p>
        ) : (
          <p className="whitespace-pre-wrap break-words">
            {m.text}
            {m.streaming && <span data-testid="ask-cursor" className="ml-0.5 inline-block h-4 w-2 animate-pulse bg-current align-text-bottom" aria-hidden />}
          </p>
        )}
        {sources.length > 0 && (
          <div className="mt-2">
            <div className="text-[11px] text-muted-foreground">Sources</div>
            <div className="mt-1 flex flex-wrap gap-1.5">
              {sources.map((s, i) => (
                <button
                  key={`${s.id}-${i}`}
                  type="button"
                  title={typeof s.date === "string" && s.date !== "" ? `${s.title} · ${s.date}` : s.title}
                  onClick={() => onOpenMeeting(s.id)}
                  className="inline-flex max-w-48 items-center gap-1 rounded-md border border-border px-2 py-0.5 text-xs hover:bg-pendro-surface"
                >
                  <Mic className="size-3 shrink-0" aria-hidden />
                  <span className="truncate">{s.title}</span>
                </button>
              ))}
            </div>
          </div>
        )}
        {m.role === "assistant" && m.actionsCommand !== undefined && <ActionsReview command={m.actionsCommand} />}
      </div>
    </div>
  );
}

/** Memoised: while an answer streams, only the last message draws again. */
export const AskMessage = memo(AskMessageView);
