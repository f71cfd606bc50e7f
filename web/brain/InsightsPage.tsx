// What the brain's synthesis concluded across the user's meetings: loaded on
// every visit, synthesised once when there is nothing yet, grouped by
// section or listed newest first, marked done or dismissed card by card.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Check, Lightbulb, Loader2, RefreshCw, X } from "lucide-react";
import { useLatestLoad } from "../core/lib/latest-load";
import { useSingleFlight } from "../core/lib/single-flight";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, CardContent, EmptyState } from "../core/ui";
import { listEntityNames, loadInsights, setInsightStatus, synthesizeBrain } from "./data";
import { EntityLink, meetingPath } from "./EntityLink";
import { makeEntityIdLookup } from "./grouping";
import {
  INSIGHT_SUBJECT_FILTERS,
  SEVERITY_DOT,
  evidenceMeetingIds,
  filterInsights,
  insightKind,
  insightSections,
  insightSubjectName,
  newestFirst,
  refreshToast,
  restoreInsight,
  type InsightSubjectFilter,
} from "./insights";
import { failureTitle } from "./load-failure";
import type { BrainInsight } from "./records";

export function InsightsPage() {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-6">
      <div>
        <h2 className="text-2xl font-semibold">Insights</h2>
        <p className="mt-1 text-sm text-muted-foreground">
          What Pendro noticed across your meetings — about you and the businesses you work with. Synthesized from your meeting history.
        </p>
      </div>
      <InsightsList />
    </div>
  );
}

/** Every load of the list: a failure toasts and counts as no insight. */
async function guardedLoad(): Promise<BrainInsight[]> {
  try {
    return await loadInsights();
  } catch (error) {
    toast.error(failureTitle(error, "Couldn't load insights"));
    return [];
  }
}

type View = "sections" | "recent";

export function InsightsList() {
  const [insights, setInsights] = useState<BrainInsight[]>([]);
  const [loading, setLoading] = useState(true);
  const [preparing, setPreparing] = useState(false);
  const [filter, setFilter] = useState<InsightSubjectFilter>("all");
  const [view, setView] = useState<View>("sections");
  const [companyId, setCompanyId] = useState<(name: string | null | undefined) => string | undefined>(() => () => undefined);
  const listLoads = useLatestLoad();
  const page = useLatestLoad();
  // Set while any synthesis of this page runs, read before React re-renders.
  const synthesizing = useRef(false);
  const refresh = useSingleFlight();
  const shownList = useRef(insights);
  shownList.current = insights;

  useEffect(() => {
    const shown = page.start();
    listEntityNames().then(
      (names) => shown() && setCompanyId(() => makeEntityIdLookup(names.filter((n) => n.kind === "company"))),
      () => undefined,
    );
    const current = listLoads.start();
    void (async () => {
      const first = await guardedLoad();
      if (!shown()) return;
      if (current()) setInsights(first);
      setLoading(false);
      if (first.length > 0 || synthesizing.current) return;
      synthesizing.current = true;
      setPreparing(true);
      try {
        const answer = await synthesizeBrain("personal");
        if (shown() && !answer.skipped && (answer.insights_created ?? 0) > 0) {
          const again = listLoads.start();
          const fresh = await guardedLoad();
          if (again()) setInsights(fresh);
        }
      } catch {
        // A first visit's synthesis fails quietly: the empty state says enough.
      } finally {
        synthesizing.current = false;
        if (shown()) setPreparing(false);
      }
    })();
  }, [page, listLoads]);

  const onRefresh = () => {
    if (synthesizing.current) return;
    void refresh.run(async () => {
      synthesizing.current = true;
      setPreparing(true);
      try {
        const answer = await synthesizeBrain("personal");
        const current = listLoads.start();
        const fresh = await guardedLoad();
        if (current()) setInsights(fresh);
        const note = refreshToast(answer);
        if (note) toast[note.kind](note.title);
      } catch (error) {
        toast.error(error instanceof Error && error.message ? error.message : "Couldn't refresh insights");
      } finally {
        synthesizing.current = false;
        setPreparing(false);
      }
    });
  };

  const onAct = useCallback((id: string, status: "acted" | "dismissed") => {
    const before = shownList.current;
    const taken = before.find((i) => i.id === id);
    if (!taken) return;
    setInsights((list) => list.filter((i) => i.id !== id));
    setInsightStatus(id, status).then(
      () => {
        if (status === "acted") toast.success("Marked done");
      },
      () => {
        // Only this card comes back, at its place in the list as it is now.
        setInsights((list) => restoreInsight(list, before, taken));
        toast.error("Couldn't update insight");
      },
    );
  }, []);

  const filtered = useMemo(() => filterInsights(insights, filter), [insights, filter]);
  const sections = useMemo(() => insightSections(filtered), [filtered]);
  const recent = useMemo(() => newestFirst(filtered), [filtered]);
  const card = (insight: BrainInsight) => (
    <InsightCard key={insight.id} insight={insight} subjectId={insight.subject === "account" ? companyId(insight.account?.name) : undefined} onAct={onAct} />
  );

  return (
    <div className="flex flex-col gap-5">
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex gap-1" role="group" aria-label="Subject">
          {INSIGHT_SUBJECT_FILTERS.map((f) => (
            <Button key={f.id} size="sm" variant={filter === f.id ? "default" : "ghost"} aria-pressed={filter === f.id} onClick={() => setFilter(f.id)}>
              {f.label}
            </Button>
          ))}
        </div>
        <div className="ml-auto flex items-center gap-2">
          <div className="flex rounded-lg border border-border p-0.5" role="group" aria-label="View">
            {(["sections", "recent"] as const).map((v) => (
              <Button key={v} size="sm" variant={view === v ? "default" : "ghost"} aria-pressed={view === v} onClick={() => setView(v)}>
                {v === "sections" ? "Sections" : "Recent"}
              </Button>
            ))}
          </div>
          <Button size="icon" variant="outline" title="Check for new insights" aria-label="Check for new insights" disabled={preparing} onClick={onRefresh}>
            <RefreshCw className={cn(preparing && "animate-spin")} aria-hidden />
          </Button>
        </div>
      </div>
      {loading ? (
        <div className="flex justify-center p-10">
          <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
        </div>
      ) : filtered.length === 0 ? (
        <InsightsEmptyState preparing={preparing} />
      ) : view === "sections" ? (
        sections.map(({ section, insights: members }) => (
          <section key={section.id} className="flex flex-col gap-3" data-section={section.id}>
            <h3 className="flex items-center gap-2 text-sm font-semibold">
              <section.icon className="size-4 text-muted-foreground" aria-hidden />
              {section.heading}
              <span className="text-xs font-normal text-muted-foreground" data-testid="section-count">
                {members.length}
              </span>
            </h3>
            {members.map(card)}
          </section>
        ))
      ) : (
        <div className="flex flex-col gap-3" data-testid="recent-insights">
          {recent.map(card)}
        </div>
      )}
    </div>
  );
}

interface InsightCardProps {
  insight: BrainInsight;
  subjectId?: string | undefined;
  onAct(id: string, status: "acted" | "dismissed"): void;
}

export function InsightCard({ insight, subjectId, onAct }: InsightCardProps) {
  const navigate = useNavigate();
  const kind = insightKind(insight.kind);
  const sources = evidenceMeetingIds(insight.evidence);
  const isNew = insight.status === "new";
  const created = new Date(insight.created_at);
  const subject = insightSubjectName(insight);
  return (
    <Card className={cn(isNew && "border-primary/40")} data-testid="insight-card" data-insight={insight.id}>
      <CardContent className="flex gap-3 pt-5">
        <span
          className={cn("mt-1.5 size-2 shrink-0 rounded-full", SEVERITY_DOT[insight.severity] ?? "bg-pendro-sage")}
          title={`Severity: ${insight.severity}`}
        />
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <div className="flex flex-wrap items-center gap-2 text-xs">
            <Badge variant="outline">
              <kind.icon className="size-3" aria-hidden />
              {kind.label}
            </Badge>
            {subjectId ? <EntityLink id={subjectId} name={subject} /> : <span className="text-muted-foreground">{subject}</span>}
            {isNew && <span className="size-1.5 rounded-full bg-primary" title="New" />}
          </div>
          <h4 className="font-medium">{insight.title}</h4>
          {insight.body && <p className="whitespace-pre-line text-sm text-muted-foreground">{insight.body}</p>}
          <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
            {sources.map((id, i) => (
              <Button
                key={`${i}:${id}`}
                size="sm"
                variant="outline"
                className="h-6 px-2 text-xs"
                title="Open the source meeting"
                onClick={() => navigate(meetingPath(id))}
              >
                {sources.length > 1 ? `Source ${i + 1}` : "Source"}
              </Button>
            ))}
            {!Number.isNaN(created.getTime()) && <span>{created.toLocaleDateString()}</span>}
          </div>
        </div>
        <div className="flex shrink-0 items-start gap-1">
          <Button size="icon" variant="ghost" title="Mark done" aria-label="Mark done" onClick={() => onAct(insight.id, "acted")}>
            <Check aria-hidden />
          </Button>
          <Button size="icon" variant="ghost" title="Dismiss" aria-label="Dismiss" onClick={() => onAct(insight.id, "dismissed")}>
            <X aria-hidden />
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function InsightsEmptyState({ preparing }: { preparing: boolean }) {
  return preparing ? (
    <EmptyState
      icon={<Loader2 className="size-6 animate-spin" aria-hidden />}
      title="Preparing your insights…"
      description="Pendro is synthesizing your recent meetings. This takes a few seconds."
    />
  ) : (
    <EmptyState
      icon={<Lightbulb className="size-6" aria-hidden />}
      title="No insights yet"
      description="As you record meetings, Pendro synthesizes what changed — your open commitments and follow-ups, plus risk and opportunities for the accounts you work with. They'll show up here."
    />
  );
}
