import { useEffect } from "react";
import { AlertTriangle, ArrowDownRight, ArrowUpRight, CreditCard, Loader2, Plus, Sparkles } from "lucide-react";
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../core/ui";
import { toast } from "../core/toast/store";
import { cn } from "../core/lib/cn";
import { SUPPORT_CONTACT_EMAIL } from "../core/backend/config";
import { useCreditsStore, type LedgerEntry } from "../shared/plans/credits-store";

/** Whole cents as dollars; a fraction of a cent keeps four decimals. */
export function formatCents(cents: number): string {
  if (!Number.isFinite(cents)) return "$0.00";
  const dollars = cents / 100;
  if (dollars === 0) return "$0.00";
  return `$${dollars.toFixed(Math.abs(dollars) >= 0.01 ? 2 : 4)}`;
}

const SOURCE_PREFIXES: readonly [string, string][] = [
  ["meeting.transcribe", "Meeting transcription"],
  ["meeting.research", "Research"],
  ["meeting.embed", "Search indexing"],
];

const SOURCE_LABELS: Record<string, string> = {
  "meeting.summarize": "Meeting summary",
  "meeting.assistant": "Live assistant",
  "meeting.cohost": "Meeting co-pilot",
  "history.ask": "Ask Pendro",
  "document.analyze": "Document analysis",
  "document.fill": "Document fill",
  "brain.extract": "Knowledge learning",
  "brain.synthesize": "Brain insights",
  "brain.consolidate": "Knowledge cleanup",
  "email.extract": "Email learning",
  "meeting.apply_actions": "Applied actions",
  "integration.initial_sync": "Integration sync",
};

export function ledgerSourceLabel(feature: string | null): string {
  if (feature === null) return "Account credit";
  const prefixed = SOURCE_PREFIXES.find(([prefix]) => feature.startsWith(prefix));
  if (prefixed) return prefixed[1];
  return Object.hasOwn(SOURCE_LABELS, feature) ? SOURCE_LABELS[feature]! : feature.split(".").join(" · ");
}

const KIND_LABELS: Record<string, string> = { charge: "Charge", topup: "Top up", grant: "Free credit", refund: "Refund", adjust: "Adjustment" };

export function ledgerKindLabel(kind: string): string {
  return Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind]! : kind;
}

const whenFormat = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });

export function LedgerEntryRow({ entry }: { entry: LedgerEntry }) {
  const credit = entry.amount_cents > 0;
  const Icon = credit ? ArrowUpRight : entry.feature ? CreditCard : ArrowDownRight;
  return (
    <li className="flex items-center gap-3 py-2.5" data-testid="ledger-entry">
      <span
        className={cn(
          "flex size-8 shrink-0 items-center justify-center rounded-md",
          credit ? "bg-primary/15 text-primary" : "bg-secondary text-muted-foreground",
        )}
      >
        <Icon className="size-4" aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{ledgerSourceLabel(entry.feature)}</div>
        <div className="text-xs text-muted-foreground">
          {ledgerKindLabel(entry.kind)} · {whenFormat.format(new Date(entry.created_at))}
        </div>
      </div>
      <span className={cn("text-sm font-medium tabular-nums", credit && "text-primary")}>
        {credit ? "+" : "\u2212"}
        {formatCents(Math.abs(entry.amount_cents))}
      </span>
    </li>
  );
}

const LOW_BALANCE_CENTS = 100;

export function CreditsSection() {
  const { balance, recent, isLoading, lastError } = useCreditsStore();
  useEffect(() => {
    const store = useCreditsStore.getState();
    void store.load();
    return store.subscribe();
  }, []);
  const available = balance?.balance_cents ?? 0;
  const spent = balance?.lifetime_charges_cents ?? 0;
  const added = balance?.lifetime_topups_cents ?? 0;
  // Figures come from the backend only: a failed read shows itself, not $0.00.
  const failed = lastError !== null;

  return (
    <div className="flex flex-col gap-4">
      <Card>
        <CardHeader>
          <CardTitle>Credit balance</CardTitle>
          <CardDescription>
            Pendro is pay-as-you-go. Each meeting transcribed, summary generated, or document analyzed deducts from your balance. Top up whenever you want —
            there's no recurring charge.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex items-center justify-between gap-4 rounded-lg border border-border p-4">
            <div>
              <div className="text-xs text-muted-foreground">Available</div>
              {failed ? (
                <div className="mt-1 flex items-center gap-2 text-sm text-destructive" role="alert">
                  <span>{lastError}</span>
                  <Button variant="outline" size="sm" onClick={() => void useCreditsStore.getState().load()}>
                    Retry
                  </Button>
                </div>
              ) : (
                <>
                  <div className="text-3xl font-semibold tabular-nums" data-testid="credit-balance">
                    {formatCents(available)}
                  </div>
                  {available < LOW_BALANCE_CENTS && (
                    <div className="mt-1 flex items-center gap-1.5 text-xs text-amber-400">
                      <AlertTriangle className="size-3.5" aria-hidden />
                      Running low — top up before your next recording.
                    </div>
                  )}
                </>
              )}
            </div>
            <Button
              size="lg"
              onClick={() =>
                toast.info("Top up coming soon", "Card payments aren't wired yet. We'll email you when it's live — for now your free credit covers a lot.")
              }
            >
              <Plus className="size-4" aria-hidden />
              Top up
            </Button>
          </div>
          {!failed && (
            <div className="grid grid-cols-2 gap-3">
              <div className="rounded-lg border border-border p-3">
                <div className="text-xs text-muted-foreground">Lifetime added</div>
                <div className="text-lg font-semibold tabular-nums">{formatCents(added)}</div>
                <div className="text-xs text-muted-foreground">Top-ups + free credit you've received.</div>
              </div>
              <div className="rounded-lg border border-border p-3">
                <div className="text-xs text-muted-foreground">Lifetime spent</div>
                <div className="text-lg font-semibold tabular-nums">{formatCents(spent)}</div>
                <div className="text-xs text-muted-foreground">Across every meeting, document, and assistant turn.</div>
              </div>
            </div>
          )}
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Recent activity</CardTitle>
          <CardDescription>Every charge, refund, and top-up. Refunds happen automatically when a job uses less than the upfront reservation.</CardDescription>
        </CardHeader>
        <CardContent>
          {isLoading && recent.length === 0 ? (
            <div className="flex items-center gap-2 text-sm text-muted-foreground">
              <Loader2 className="size-4 animate-spin" aria-hidden />
              Loading…
            </div>
          ) : recent.length === 0 ? (
            <p className="text-sm text-muted-foreground">No activity yet. Record a meeting to see your first charge.</p>
          ) : (
            <ul className="divide-y divide-border">
              {recent.map((entry) => (
                <LedgerEntryRow key={entry.id} entry={entry} />
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
      <p className="flex items-start gap-2 text-xs text-muted-foreground">
        <Sparkles className="mt-0.5 size-3.5 shrink-0" aria-hidden />
        <span>
          Pricing is volume-based — you only pay for what you use. New accounts start with $5 of free credit. Need more? Email{" "}
          <a className="underline" href={`mailto:${SUPPORT_CONTACT_EMAIL}`}>
            {SUPPORT_CONTACT_EMAIL}
          </a>{" "}
          and we'll set you up.
        </span>
      </p>
    </div>
  );
}
