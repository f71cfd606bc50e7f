// Everything the system holds about the user's world: first the user's own
// context, then the brain's entities with their facts and source meetings,
// and the relationships between them. It changes nothing itself.
import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { BrainCircuit, Loader2, Network } from "lucide-react";
import { capitalised } from "../core/lib/format";
import { useLatestLoad } from "../core/lib/latest-load";
import { toast } from "../core/toast/store";
import { Badge, Button, Card, CardContent, EmptyState, Tabs, TabsContent, TabsList, TabsTrigger } from "../core/ui";
import { BusinessContextEditor } from "./ContextPages";
import { loadBrain } from "./data";
import { ENTITY_KIND_ICONS, EntityLink, meetingPath } from "./EntityLink";
import { failureTitle } from "./load-failure";
import type { BrainEntity, BrainSnapshot } from "./records";

export const KNOWLEDGE_KIND_FILTERS: readonly { id: string; label: string }[] = [
  { id: "all", label: "All" },
  { id: "person", label: "People" },
  { id: "company", label: "Companies" },
  { id: "product", label: "Products" },
  { id: "deal", label: "Deals" },
  { id: "project", label: "Projects" },
];

const SOURCES_SHOWN = 4;
const ALIASES_SHOWN = 3;

export function KnowledgePage() {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-6">
      <div>
        <h2 className="text-2xl font-semibold">Knowledge</h2>
        <p className="mt-1 text-sm text-muted-foreground">
          Everything Pendro knows — starting with you, then the people, companies, and facts it learns from your meetings and email.
        </p>
      </div>
      <Tabs defaultValue="you">
        <TabsList>
          <TabsTrigger value="you">You</TabsTrigger>
          <TabsTrigger value="world">Your world</TabsTrigger>
        </TabsList>
        <TabsContent value="you" className="mt-4">
          <BusinessContextEditor />
        </TabsContent>
        <TabsContent value="world" className="mt-4">
          <KnowledgeList />
        </TabsContent>
      </Tabs>
    </div>
  );
}

export function KnowledgeList() {
  const [snapshot, setSnapshot] = useState<BrainSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const [filter, setFilter] = useState("all");
  const loads = useLatestLoad();

  useEffect(() => {
    const shown = loads.start();
    loadBrain().then(
      (found) => {
        if (!shown()) return;
        setSnapshot(found);
        setLoading(false);
      },
      (error: unknown) => {
        toast.error(failureTitle(error, "Couldn't load the brain"));
        if (shown()) setLoading(false);
      },
    );
  }, [loads]);

  const entities = useMemo(() => {
    const all = snapshot?.entities ?? [];
    return filter === "all" ? all : all.filter((e) => e.kind === filter);
  }, [snapshot, filter]);
  const total = snapshot?.entities.length ?? 0;
  const relationships = snapshot?.relationships ?? [];

  return (
    <div className="flex flex-col gap-4">
      {snapshot && total > 0 && (
        <p className="text-sm text-muted-foreground" data-testid="knowledge-counts">
          {snapshot.entityCount} {snapshot.entityCount === 1 ? "entity" : "entities"} · {snapshot.factCount} {snapshot.factCount === 1 ? "fact" : "facts"}
        </p>
      )}
      <div className="flex flex-wrap gap-1" role="group" aria-label="Kind">
        {KNOWLEDGE_KIND_FILTERS.map((f) => (
          <Button key={f.id} size="sm" variant={filter === f.id ? "default" : "ghost"} aria-pressed={filter === f.id} onClick={() => setFilter(f.id)}>
            {f.label}
          </Button>
        ))}
      </div>
      {loading ? (
        <div className="flex justify-center p-10">
          <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
        </div>
      ) : entities.length === 0 ? (
        <KnowledgeEmptyState brainEmpty={total === 0} />
      ) : (
        <div className="flex flex-col gap-3">
          {entities.map((entity) => (
            <EntityCard key={entity.id} entity={entity} />
          ))}
        </div>
      )}
      {!loading && relationships.length > 0 && (
        <Card data-testid="knowledge-relationships">
          <CardContent className="flex flex-col gap-2 pt-5">
            <h3 className="flex items-center gap-2 text-sm font-semibold">
              <Network className="size-4 text-muted-foreground" aria-hidden />
              Relationships
            </h3>
            <ul className="flex flex-col gap-1 text-sm">
              {relationships.map((r, i) => (
                <li key={`${r.from_id}|${r.kind}|${r.to_id}|${i}`} className="flex flex-wrap items-center gap-1.5">
                  <EntityLink id={r.from_id} name={r.from} />
                  <span className="text-muted-foreground">{r.kind.replaceAll("_", " ")}</span>
                  <EntityLink id={r.to_id} name={r.to} />
                </li>
              ))}
            </ul>
          </CardContent>
        </Card>
      )}
    </div>
  );
}

export function KnowledgeEmptyState({ brainEmpty }: { brainEmpty: boolean }) {
  return brainEmpty ? (
    <EmptyState
      icon={<BrainCircuit className="size-6" aria-hidden />}
      title="Nothing learned yet"
      description="As you record meetings, Pendro extracts the people, companies, products, and facts it hears — they'll show up here automatically."
    />
  ) : (
    <EmptyState
      icon={<BrainCircuit className="size-6" aria-hidden />}
      title="Nothing of this kind yet"
      description="Try a different filter — Pendro hasn't extracted any entities of this type yet."
    />
  );
}

export function EntityCard({ entity }: { entity: BrainEntity }) {
  const navigate = useNavigate();
  const Icon = ENTITY_KIND_ICONS[entity.kind] ?? BrainCircuit;
  const hidden = entity.sources.length - SOURCES_SHOWN;
  return (
    <Card data-testid="entity-card" data-entity={entity.id}>
      <CardContent className="flex flex-col gap-3 pt-5">
        <div className="flex flex-wrap items-center gap-2">
          <Icon className="size-4 text-muted-foreground" aria-hidden />
          <EntityLink id={entity.id} name={entity.name} />
          <Badge variant="outline">{capitalised(entity.kind)}</Badge>
          {entity.aliases.length > 0 && <span className="text-xs text-muted-foreground">aka {entity.aliases.slice(0, ALIASES_SHOWN).join(", ")}</span>}
        </div>
        {entity.facts.length === 0 ? (
          <p className="text-sm text-muted-foreground">No facts yet.</p>
        ) : (
          <ul className="flex flex-col gap-1 text-sm">
            {entity.facts.map((fact) => (
              <li key={fact.id} className="flex items-start gap-3">
                <span className="min-w-0 flex-1">{fact.claim}</span>
                <span className="shrink-0 text-xs text-muted-foreground" title="Confidence">
                  {Math.round(fact.confidence * 100)}%
                </span>
              </li>
            ))}
          </ul>
        )}
        {entity.sources.length > 0 ? (
          <div className="flex flex-wrap items-center gap-1.5 text-xs text-muted-foreground" data-testid="entity-sources">
            <span>From:</span>
            {entity.sources.slice(0, SOURCES_SHOWN).map((source, i) => (
              <span key={source.meetingId} className="flex items-center">
                <Button size="sm" variant="outline" className="h-6 px-2 text-xs" title="Open meeting" onClick={() => navigate(meetingPath(source.meetingId))}>
                  {source.title}
                  {source.whenMs !== 0 && ` · ${new Date(source.whenMs).toLocaleDateString(undefined, { month: "short", day: "numeric" })}`}
                </Button>
                {i < Math.min(entity.sources.length, SOURCES_SHOWN) - 1 && ","}
              </span>
            ))}
            {hidden > 0 && <span>+{hidden} more</span>}
          </div>
        ) : (
          <p className="text-xs text-muted-foreground">Origin not recorded yet — populates next time its meeting is processed.</p>
        )}
      </CardContent>
    </Card>
  );
}
