import { useState } from "react";
import { CalendarPlus, Check, ChevronDown, ChevronUp, Circle, Clock, ListTodo, Loader2, X } from "lucide-react";
import { Button, Card, CardContent, Switch } from "../core/ui";
import { cn } from "../core/lib/cn";
import { formatDayLabel, formatTime } from "../core/lib/format";
import { INTEGRATIONS } from "../shared/integrations/registry";
import { DueDatePicker } from "../shared/tasks/DueDatePicker";
import type { ActionItemPriority } from "../shared/tasks/action-items";
import { actionCounts, isEmailItem, type ReviewItem } from "./action-items";
import type { ReviewActions } from "./review-actions";
import type { ReviewFollowUp } from "./ReviewFollowUp";

const DOT: Record<ActionItemPriority, string> = { high: "bg-pendro-moss", medium: "bg-amber-400", low: "bg-slate-400" };

export const ACTION_ITEM_DESTINATIONS = [
  { key: "task", intent: "create_task", label: "Create task", Icon: ListTodo },
  { key: "calendar", intent: "create_calendar_event", label: "Add to calendar", Icon: CalendarPlus },
] as const;

const offered = () => {
  const own = INTEGRATIONS.find((i) => i.id === "pendro");
  return ACTION_ITEM_DESTINATIONS.filter((d) => own?.supports.includes(d.intent));
};

export interface ActionItemRowProps {
  state: ReviewItem;
  onUpdate(patch: Partial<Pick<ReviewItem, "dueAt" | "priority" | "destinations">>): void;
  onAccept(): void;
  onDismiss(): void;
  onSendEmail(): void;
  /** Someone else's meeting: the items are shown, never acted on. */
  readOnly?: boolean;
  drafting: boolean;
  resolvedRecipient: string | null;
}

export function ActionItemRow({ state, onUpdate, onAccept, onDismiss, onSendEmail, drafting, resolvedRecipient, readOnly = false }: ActionItemRowProps) {
  const [open, setOpen] = useState(false);
  const { item, dueAt, destinations } = state;
  const email = isEmailItem(item);
  const look = state.applied ? "accepted" : state.dismissed ? "dismissed" : "pending";
  return (
    <li
      className={cn("rounded-lg border p-3", look === "accepted" && "border-pendro-moss", look === "dismissed" && "opacity-50")}
      data-state={look}
      data-testid="action-item"
    >
      <div className="flex items-start gap-3">
        {look === "accepted" ? (
          <Check className="size-4" aria-hidden />
        ) : look === "dismissed" ? (
          <X className="size-4" aria-hidden />
        ) : (
          <Circle className="size-4" aria-hidden />
        )}
        <div className="min-w-0 flex-1">
          <p className={cn("flex items-center gap-2 text-sm", look === "dismissed" && "line-through")}>
            <span className={cn("size-2 rounded-full", DOT[state.priority])} aria-hidden />
            {item.title}
          </p>
          {look === "pending" && (
            <p className="flex items-center gap-1 text-xs text-muted-foreground">
              {email ? (
                `Email to ${item.recipient_name || resolvedRecipient || "someone"}`
              ) : (
                <>
                  {item.proposed_owner}
                  {dueAt && (
                    <>
                      <Clock className="size-3" aria-hidden /> {formatDayLabel(dueAt)}
                    </>
                  )}
                </>
              )}
            </p>
          )}
          {look === "pending" && email && !resolvedRecipient && (
            <p className="text-xs text-muted-foreground">No address on file — you'll add the recipient when drafting.</p>
          )}
          {look === "accepted" && (
            <p className="text-xs text-muted-foreground">
              {email
                ? "Email sent"
                : [destinations.task ? "Task created" : null, destinations.calendar && dueAt ? `${formatDayLabel(dueAt)}, ${formatTime(dueAt)}` : null]
                    .filter(Boolean)
                    .join(" · ")}
            </p>
          )}
        </div>
        {look === "pending" && !readOnly && (
          <div className="flex items-center gap-1">
            {!email && (
              <Button
                variant="ghost"
                size="sm"
                title={open ? "Hide options" : "Due date + destinations"}
                aria-label={open ? "Hide options" : "Due date + destinations"}
                onClick={() => setOpen(!open)}
              >
                {open ? <ChevronUp className="size-4" aria-hidden /> : <ChevronDown className="size-4" aria-hidden />}
              </Button>
            )}
            {email ? (
              <Button size="sm" disabled={drafting} onClick={onSendEmail}>
                {drafting ? (
                  <>
                    <Loader2 className="size-3 animate-spin" aria-hidden /> Drafting…
                  </>
                ) : (
                  "Send"
                )}
              </Button>
            ) : (
              <Button size="sm" onClick={onAccept}>
                Accept
              </Button>
            )}
            <Button variant="ghost" size="sm" title="Dismiss" aria-label="Dismiss" disabled={drafting} onClick={onDismiss}>
              <X className="size-4" aria-hidden />
            </Button>
          </div>
        )}
      </div>
      {look === "pending" && !email && open && (
        <div className="mt-3 flex flex-col gap-3 pl-7 text-sm">
          {item.source_quote && <blockquote className="border-l-2 border-border pl-3 text-muted-foreground">{item.source_quote}</blockquote>}
          <div className="flex items-center gap-2">
            Due <DueDatePicker value={dueAt} onChange={(d) => onUpdate({ dueAt: d })} size="sm" placeholder="Pick a date" />
          </div>
          <div className="flex gap-1">
            {(["high", "medium", "low"] as const).map((p) => (
              <Button
                key={p}
                variant={state.priority === p ? "secondary" : "ghost"}
                size="sm"
                aria-pressed={state.priority === p}
                onClick={() => onUpdate({ priority: p })}
              >
                <span className={cn("size-2 rounded-full", DOT[p])} aria-hidden /> {p}
              </Button>
            ))}
          </div>
          {offered().map(({ key, label, Icon }) => {
            const description =
              key === "task" ? "Add to your Tasks list" : dueAt ? `Block on ${formatDayLabel(dueAt)} at ${formatTime(dueAt)}` : "Pick a date first";
            const checked = key === "task" ? destinations.task : Boolean(dueAt) && destinations.calendar;
            return (
              <label key={key} className="flex items-center gap-3">
                <Icon className="size-4" aria-hidden />
                <span className="flex-1">
                  {label}
                  <span className="block text-xs text-muted-foreground">{description}</span>
                </span>
                <Switch
                  aria-label={label}
                  checked={checked}
                  disabled={key === "calendar" && !dueAt}
                  onCheckedChange={(on) => onUpdate({ destinations: { ...destinations, [key]: on } })}
                />
              </label>
            );
          })}
        </div>
      )}
    </li>
  );
}

export function ActionItemsCard({
  states,
  summarized,
  onAcceptAll,
  readOnly = false,
  children,
}: {
  states: ReviewItem[];
  /** Whether the meeting's summary exists: an empty list is then the answer, not a wait. */
  summarized: boolean;
  onAcceptAll(): void;
  readOnly?: boolean;
  children: React.ReactNode;
}) {
  const { accepted, pending } = actionCounts(states);
  return (
    <Card>
      <CardContent className="flex flex-col gap-3 pt-5">
        <div className="flex items-center justify-between">
          <h2 className="text-base font-semibold">Action items</h2>
          <div className="flex items-center gap-3 text-xs text-muted-foreground">
            <span data-testid="action-counts">
              {accepted} accepted · {pending} pending
            </span>
            {!readOnly && (
              <Button size="sm" variant="outline" disabled={pending === 0} onClick={onAcceptAll}>
                Accept all
              </Button>
            )}
          </div>
        </div>
        {states.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            {summarized ? "No action items in this meeting." : "Action items will appear here once the meeting summary is generated."}
          </p>
        ) : (
          <ul className="flex flex-col gap-2">{children}</ul>
        )}
      </CardContent>
    </Card>
  );
}

/** The review's action-items panel: the card with a row per item, each wired to the review's decisions and its e-mail drafting. */
export function ActionItemsPanel({
  states,
  summarized,
  actions,
  followUp,
  readOnly,
}: {
  states: ReviewItem[];
  summarized: boolean;
  actions: ReviewActions;
  followUp: Pick<ReviewFollowUp, "drafting" | "recipientOf" | "sendEmail">;
  readOnly: boolean;
}) {
  return (
    <ActionItemsCard states={states} summarized={summarized} onAcceptAll={actions.acceptAll} readOnly={readOnly}>
      {states.map((s) => (
        <ActionItemRow
          key={s.item.id}
          state={s}
          onUpdate={(patch) => actions.patchState(s.item.id, patch)}
          onAccept={() => void actions.accept(s.item.id)}
          onDismiss={() => void actions.dismiss(s.item.id)}
          onSendEmail={() => void followUp.sendEmail(s.item)}
          drafting={followUp.drafting === s.item.id}
          resolvedRecipient={followUp.recipientOf(s.item)}
          readOnly={readOnly}
        />
      ))}
    </ActionItemsCard>
  );
}
