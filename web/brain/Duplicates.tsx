// The review of possible duplicates under a list's banner: per cluster, keep
// one entry and merge the others into it, or declare them not duplicates.
// Nothing is written before one of the two buttons.
import { useId, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowRight, Building2, ChevronDown, ChevronRight, CircleAlert, GitMerge, Loader2, Users } from "lucide-react";
import { Button, Card, CardContent } from "../core/ui";
import { toast } from "../core/toast/store";
import { mergeEntities, suppressDuplicate } from "./data";
import { entityPath } from "./EntityLink";
import { Confidence, counted, failureMessage } from "./Parts";
import type { GroupedEntity } from "./records";

interface PanelProps {
  clusters: GroupedEntity[][];
  onMerged(): void;
}

export function PossibleDuplicatesPanel({ clusters, onMerged }: PanelProps) {
  if (clusters.length === 0) return null;
  return (
    <div className="flex flex-col gap-3" data-testid="duplicates-panel">
      <div>
        <h2 className="flex items-center gap-2 text-sm font-semibold">
          <CircleAlert className="size-4 text-amber-400" aria-hidden />
          Possible duplicates{clusters.length > 1 ? ` · ${clusters.length} groups` : ""}
        </h2>
        <p className="text-xs text-muted-foreground">
          Pendro found entries that might be the same. Pick the one to keep and merge the rest — nothing happens until you confirm.
        </p>
      </div>
      {clusters.map((cluster) => (
        <DuplicateClusters key={cluster.map((e) => e.id).join("|")} cluster={cluster} onMerged={onMerged} />
      ))}
    </div>
  );
}

const SHOWN_SOURCES = 5;

export function DuplicateClusters({ cluster, onMerged }: { cluster: GroupedEntity[]; onMerged(): void }) {
  const navigate = useNavigate();
  const [survivorId, setSurvivorId] = useState(cluster[0]!.id);
  const [mergeIn, setMergeIn] = useState<ReadonlySet<string>>(() => new Set(cluster.map((e) => e.id)));
  const [busy, setBusy] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [openIds, setOpenIds] = useState<ReadonlySet<string>>(new Set());
  const radioGroup = useId();

  if (dismissed) return null;
  const survivor = cluster.find((e) => e.id === survivorId) ?? cluster[0]!;
  const candidates = cluster.filter((e) => e.id !== survivor.id && mergeIn.has(e.id));
  const company = cluster[0]!.kind === "company";
  const flip = (set: ReadonlySet<string>, id: string) => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  };

  const merge = async () => {
    const ids = candidates.flatMap((c) => c.memberIds).filter((id) => id !== survivor.id);
    if (ids.length === 0) return;
    const k = candidates.length;
    setBusy(true);
    try {
      for (const id of ids) await mergeEntities(survivor.id, id);
      toast.success(`Merged ${counted(k, "entry", "entries")} into ${survivor.name}`);
    } catch (error) {
      toast.error("Couldn't merge", failureMessage(error, "Unknown error"));
    } finally {
      setBusy(false);
      onMerged();
    }
  };

  const notDuplicates = async () => {
    setDismissed(true);
    setBusy(true);
    try {
      for (let i = 0; i < cluster.length; i++) for (let j = i + 1; j < cluster.length; j++) await suppressDuplicate(cluster[i]!.id, cluster[j]!.id);
    } catch (error) {
      toast.error("Couldn't dismiss", failureMessage(error, "Unknown error"));
    } finally {
      setBusy(false);
      onMerged();
    }
  };

  return (
    <Card data-testid="duplicate-cluster">
      <CardContent className="flex flex-col gap-2 pt-4">
        <p className="flex items-center gap-2 text-xs font-medium text-muted-foreground">
          {company ? <Building2 className="size-3.5" aria-hidden /> : <Users className="size-3.5" aria-hidden />}
          Possibly the same {company ? "company" : "person"}
        </p>
        <ul className="flex flex-col gap-1">
          {cluster.map((entry) => {
            const isSurvivor = entry.id === survivor.id;
            const open = openIds.has(entry.id);
            const evidence = entry.facts.length > 0 || entry.sources.length > 0;
            return (
              <li key={entry.id} className="rounded-lg border border-border px-3 py-2" data-testid="duplicate-entry">
                <div className="flex items-center gap-3 text-sm">
                  <input
                    type="radio"
                    name={radioGroup}
                    title="Keep this one"
                    aria-label={`Keep ${entry.name}`}
                    checked={isSurvivor}
                    onChange={() => setSurvivorId(entry.id)}
                  />
                  <span className="min-w-0 flex-1 truncate font-medium">{entry.name}</span>
                  <button
                    type="button"
                    data-testid="evidence-toggle"
                    disabled={!evidence}
                    title={evidence ? "Show the facts this suggestion is based on" : "Nothing extracted yet"}
                    onClick={() => setOpenIds((s) => flip(s, entry.id))}
                    className="flex items-center gap-1 text-xs text-muted-foreground enabled:hover:text-foreground disabled:opacity-60"
                  >
                    {entry.sources.length} mtg · {counted(entry.facts.length, "fact")}
                    {evidence && (open ? <ChevronDown className="size-3.5" aria-hidden /> : <ChevronRight className="size-3.5" aria-hidden />)}
                  </button>
                  {isSurvivor ? (
                    <span className="w-20 text-right text-xs font-medium text-primary">keep</span>
                  ) : (
                    <label className="flex w-20 items-center justify-end gap-1.5 text-xs">
                      <input type="checkbox" checked={mergeIn.has(entry.id)} onChange={() => setMergeIn((s) => flip(s, entry.id))} /> merge in
                    </label>
                  )}
                </div>
                {open && <Evidence entry={entry} onOpen={() => navigate(entityPath(entry.id))} />}
              </li>
            );
          })}
        </ul>
        <div className="flex justify-end gap-2">
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void notDuplicates()}>
            Not duplicates
          </Button>
          <Button size="sm" disabled={busy || candidates.length === 0} onClick={() => void merge()}>
            {busy ? <Loader2 className="animate-spin" aria-hidden /> : <GitMerge aria-hidden />} Merge {candidates.length} into {survivor.name}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

function Evidence({ entry, onOpen }: { entry: GroupedEntity; onOpen(): void }) {
  const titles = entry.sources.slice(0, SHOWN_SOURCES).map((s) => s.title);
  const more = entry.sources.length - titles.length;
  return (
    <div className="mt-2 flex flex-col gap-1.5 border-t border-border pt-2 text-xs" data-testid="evidence">
      {entry.facts.length === 0 ? (
        <p className="text-muted-foreground">No facts extracted — matched on name only.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {entry.facts.map((fact) => (
            <li key={fact.id} className="flex items-baseline justify-between gap-3">
              <span>{fact.claim}</span>
              <Confidence value={fact.confidence} />
            </li>
          ))}
        </ul>
      )}
      {titles.length > 0 && (
        <p className="text-muted-foreground" data-testid="seen-in">
          Seen in {titles.join(" · ")}
          {more > 0 ? ` +${more} more` : ""}
        </p>
      )}
      <button type="button" onClick={onOpen} className="flex items-center gap-1 self-start text-primary hover:underline">
        Open full profile <ArrowRight className="size-3" aria-hidden />
      </button>
    </div>
  );
}
