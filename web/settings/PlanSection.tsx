import { useEffect, useState } from "react";
import { Check, Loader2, Minus, ShieldCheck, Sparkles } from "lucide-react";
import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from "../core/ui";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { useAuthStore } from "../core/auth/store";
import type { SubscriptionTier } from "../core/auth/profile";
import { PLAN_COMPARE_ROWS, PLAN_LIMITS, PLAN_ORDER, loadActiveSubscription, loadMonthUsageMinutes, planCard, setTier } from "../shared/plans/plans";
import { usePrivacyMode, ZeroTrainingSwitch } from "./PrivacyModeCard";

export interface UsageBarProps {
  label: string;
  used: number;
  cap: number;
  format: (value: number) => string;
  hint?: string;
}

export function UsageBar({ label, used, cap, format, hint }: UsageBarProps) {
  const unlimited = !Number.isFinite(cap);
  const percent = unlimited || cap <= 0 ? 0 : Math.min(100, (used / cap) * 100);
  const over = !unlimited && used > cap;
  return (
    <div className="flex flex-col gap-1.5" data-testid="usage-bar">
      <div className="flex items-center justify-between text-sm">
        <span>{label}</span>
        <span className="tabular-nums" data-testid="usage-figures">
          {format(used)}
          {!unlimited && ` / ${format(cap)}`}
        </span>
      </div>
      {unlimited ? (
        <div className="text-xs text-muted-foreground">Unlimited on this plan</div>
      ) : (
        <div className="h-1.5 overflow-hidden rounded-full bg-secondary">
          <div className={cn("h-full", over ? "bg-destructive" : "bg-primary")} style={{ width: `${percent}%` }} data-testid="usage-fill" data-over={over} />
        </div>
      )}
      {hint && <div className="text-xs text-muted-foreground">{hint}</div>}
    </div>
  );
}

const minutes = (value: number) => `${Math.round(value)} min`;
const DAY_MS = 86_400_000;
const days = (n: number) => `${n} day${n === 1 ? "" : "s"}`;

export interface PlanCompareTableProps {
  currentTier: SubscriptionTier;
  privacyOn: boolean;
  switching: SubscriptionTier | null;
  onSwitch: (tier: SubscriptionTier) => void;
}

export function PlanCompareTable({ currentTier, privacyOn, switching, onSwitch }: PlanCompareTableProps) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Compare plans</CardTitle>
        <p className="text-sm text-muted-foreground">Everything each plan includes — click a plan to switch (no payment during beta).</p>
      </CardHeader>
      <CardContent className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead>
            <tr>
              <th className="p-2 text-left">Plan</th>
              {PLAN_ORDER.map((tier) => {
                const card = planCard(tier)!;
                const current = tier === currentTier;
                return (
                  <th key={tier} className={cn("p-2 text-left align-top", current && "bg-primary/10")} data-plan={tier}>
                    <div className="flex items-center gap-1.5">
                      {card.name}
                      {current && (
                        <Badge>
                          <Check className="size-3" aria-hidden />
                          Current
                        </Badge>
                      )}
                    </div>
                    <div className="font-normal" data-testid="plan-price">
                      {privacyOn && card.privacyPrice ? (
                        card.privacyPrice
                      ) : (
                        <>
                          {card.price}
                          {card.priceSubtext && <span className="text-muted-foreground"> {card.priceSubtext}</span>}
                        </>
                      )}
                    </div>
                    {card.privacyPrice && (
                      <div className="text-xs font-normal text-muted-foreground" data-testid="plan-price-alt">
                        {privacyOn ? `zero-training · ${card.price} standard` : `${card.privacyPrice} · zero-training`}
                      </div>
                    )}
                    {current ? (
                      <div className="text-xs font-normal">Your plan</div>
                    ) : (
                      <Button size="sm" variant="outline" className="mt-1" disabled={switching !== null} onClick={() => onSwitch(tier)}>
                        {switching === tier ? (
                          <Loader2 className="size-3.5 animate-spin" aria-label="Switching" />
                        ) : tier === "enterprise" ? (
                          "Contact"
                        ) : (
                          "Switch"
                        )}
                      </Button>
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {PLAN_COMPARE_ROWS.map((row, i) => (
              <tr key={row.key} className={cn(i % 2 === 1 && "bg-secondary/40")}>
                <th scope="row" className="p-2 text-left font-medium">
                  {row.label}
                </th>
                {PLAN_ORDER.map((tier) => {
                  const text = planCard(tier)!.features[row.key]!;
                  return (
                    // Positioned, so the hidden "Not included" label is placed within its cell, not past the page's end.
                    <td key={tier} className={cn("relative p-2", tier === currentTier && "bg-primary/10")}>
                      {text === "—" ? (
                        <span title="Not included">
                          <Minus className="size-4 text-muted-foreground" aria-hidden />
                          <span className="sr-only">Not included</span>
                        </span>
                      ) : (
                        text
                      )}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
        <p className="mt-3 text-xs text-muted-foreground">
          <span className="font-medium text-primary">Zero-training</span> is the privacy-plan price — toggle it above to keep your meeting audio out of your
          transcription provider's model training.
        </p>
      </CardContent>
    </Card>
  );
}

type Usage = { minutes: number } | { failed: true };

export function PlanSection() {
  const tier = useAuthStore((s) => s.profile?.subscriptionTier ?? "free");
  const limits = PLAN_LIMITS[tier];
  const card = planCard(tier);
  const beta = tier === "beta";
  const mode = usePrivacyMode();
  const privacyOn = mode.on;
  const [usage, setUsage] = useState<Usage | null>(null);
  const [compedUntil, setCompedUntil] = useState<string | null>(null);
  const [switching, setSwitching] = useState<SubscriptionTier | null>(null);

  useEffect(() => {
    let shown = true;
    void loadActiveSubscription().then((row) => {
      const until = row?.comped_until_at ?? null;
      if (shown) setCompedUntil(until && Date.parse(until) > Date.now() ? until : null);
    });
    loadMonthUsageMinutes().then(
      (value) => shown && setUsage({ minutes: value }),
      () => shown && setUsage({ failed: true }),
    );
    return () => {
      shown = false;
    };
  }, []);

  const daysLeft = compedUntil === null ? null : Math.max(0, Math.ceil((Date.parse(compedUntil) - Date.now()) / DAY_MS));

  async function switchTo(target: SubscriptionTier) {
    if (switching !== null || target === tier) return;
    setSwitching(target);
    try {
      const answer = await setTier(target);
      const previous = typeof answer.previousTier === "string" ? answer.previousTier : "";
      toast.success("Plan changed", `You're now on ${planCard(target)?.name ?? target} (was ${planCard(previous)?.name ?? previous}).`);
    } catch (error) {
      toast.error("Couldn't change plan", error instanceof Error ? error.message : String(error));
    } finally {
      setSwitching(null);
    }
  }

  const priceBadge = beta ? "Free" : privacyOn && card?.privacyPrice ? card.privacyPrice : (card?.price ?? "$0");
  const priceSub = !beta && !privacyOn && card?.priceSubtext ? ` ${card.priceSubtext}` : "";

  return (
    <div className="flex flex-col gap-4">
      <Card>
        <CardHeader className="flex flex-row flex-wrap items-center justify-between gap-2">
          <div className="flex flex-wrap items-center gap-2">
            <CardTitle>Your plan — {beta ? "Beta" : (card?.name ?? tier)}</CardTitle>
            <Badge variant="outline" data-testid="plan-price-badge">
              {priceBadge}
              {priceSub}
            </Badge>
            {privacyOn && (
              <Badge variant="accent">
                <ShieldCheck className="size-3" aria-hidden />
                Zero third-party training
              </Badge>
            )}
          </div>
          <Badge data-testid="plan-status-badge">
            <Sparkles className="size-3" aria-hidden />
            {beta ? "Beta · Unlimited" : daysLeft !== null ? `Free Business · ${days(daysLeft)} left` : "Free during beta"}
          </Badge>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          {usage !== null && "failed" in usage ? (
            <div className="text-sm text-destructive" role="alert">
              Couldn't load usage
            </div>
          ) : (
            <UsageBar label="Transcription" used={usage?.minutes ?? 0} cap={limits.transcriptionMinutes} format={minutes} />
          )}
          <p className="text-sm text-muted-foreground" data-testid="plan-paragraph">
            {beta
              ? "You're on the Beta plan — every feature unlocked and free, with no usage limits. At launch you'll get a free month of Business, then you can choose the plan that's right for you."
              : daysLeft !== null
                ? `Your free month of Business ends in ${days(daysLeft)}. Choose a plan before then to keep these features — otherwise you'll move to the Free plan.`
                : "No payment is required during beta. Usage is tracked but never charged, and these limits aren't enforced yet — they show where your plan will land at launch."}
          </p>
        </CardContent>
      </Card>
      <Card>
        <CardContent className="flex items-start justify-between gap-4 p-5">
          <div>
            <div className="flex items-center gap-2 text-sm font-semibold">
              <ShieldCheck className="size-4" aria-hidden />
              Zero third-party training
            </div>
            <p className="mt-1 text-sm text-muted-foreground">
              Opt out of your transcription provider using your meeting audio to train its models. Takes effect on your next recording. It costs a little more —
              privacy-plan pricing
              {card?.privacyPrice ? ` (${card.privacyPrice} on ${card.name})` : ""}, which applies at your next renewal (or right away on a new plan).
            </p>
          </div>
          <ZeroTrainingSwitch mode={mode} />
        </CardContent>
      </Card>
      <PlanCompareTable currentTier={tier} privacyOn={privacyOn} switching={switching} onSwitch={(t) => void switchTo(t)} />
    </div>
  );
}
