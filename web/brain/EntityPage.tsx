// One person, company or other entity: the whole group of same-named
// entities holding the path's id, and the hand corrections of the brain
// (rename, alias and fact removal, split, delete).
import { useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { useNavigate, useParams } from "react-router";
import { Check, ChevronLeft, Loader2, Mic, Network, Pencil, Scissors, Sparkles, Trash2, X } from "lucide-react";
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, EmptyState, Input } from "../core/ui";
import { useBackNavigation } from "../core/lib/back-navigation";
import { itemDocumentTitle, useDocumentTitle } from "../core/lib/page-arrival";
import { cn } from "../core/lib/cn";
import { toast } from "../core/toast/store";
import { deleteEntity, removeFact, splitEntity, updateEntity } from "./data";
import { entityPath, meetingPath } from "./EntityLink";
import { groupEntities } from "./grouping";
import { capitalised, Confidence, counted, EntityAvatar, failureMessage, RelationshipLine } from "./Parts";
import type { BrainRelationship, GroupedEntity } from "./records";
import { useBrainSnapshot } from "./use-brain";
import { useBrainVersionStore } from "./version-store";

export function EntityRoute() {
  return <EntityPage />;
}

const sourceDate = (ms: number) => new Date(ms).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });

/** Relationships matched by name, any case: the entity's own, its aliases and its members'. */
function relationshipsOf(entity: GroupedEntity, all: readonly BrainRelationship[]): BrainRelationship[] {
  const names = new Set([entity.name, ...entity.aliases, ...entity.memberNames].map((n) => n.toLowerCase()));
  return all.filter((r) => names.has(r.from.toLowerCase()) || names.has(r.to.toLowerCase()));
}

const toggled = <T,>(set: ReadonlySet<T>, value: T): Set<T> => {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
};

export function EntityPage() {
  const { id = "" } = useParams();
  const { snapshot, loading } = useBrainSnapshot({ withSuppressions: false });
  const groups = useMemo(() => groupEntities(snapshot?.entities ?? []), [snapshot]);
  const entity = useMemo(() => groups.find((g) => g.memberIds.includes(id)), [groups, id]);
  const relationships = useMemo(() => (entity && snapshot ? relationshipsOf(entity, snapshot.relationships) : []), [entity, snapshot]);
  const isCompany = entity?.kind === "company";
  const backPath = isCompany ? "/relationships?tab=accounts" : "/relationships";
  const back = useBackNavigation(backPath);
  useDocumentTitle(itemDocumentTitle(entity?.name ?? "Relationships"));

  // Edit mode stays across entities (a link, the new person after a split); the edits belong to the editor, made afresh for each entity.
  const [editing, setEditing] = useState(false);

  if (loading && !entity) return <Loading />;

  const backButton = (
    <Button variant="ghost" size="sm" onClick={back}>
      <ChevronLeft aria-hidden /> Back
    </Button>
  );
  if (!entity)
    return (
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
        <div>{backButton}</div>
        <EmptyState
          icon={<Sparkles className="size-5" aria-hidden />}
          title="Not found"
          description="Pendro doesn't know this person or company — the link may be stale, or it was merged into another entity."
        />
      </div>
    );

  return (
    <EntityEditor
      key={entity.id}
      entity={entity}
      routeId={id}
      relationships={relationships}
      editing={editing}
      setEditing={setEditing}
      backButton={backButton}
      backPath={backPath}
      reloading={loading}
    />
  );
}

function Loading() {
  return (
    <div className="flex justify-center p-10">
      <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
    </div>
  );
}

interface EditorProps {
  entity: GroupedEntity;
  /** The path's id: one of the entity's members. */
  routeId: string;
  relationships: readonly BrainRelationship[];
  editing: boolean;
  setEditing(editing: boolean): void;
  backButton: ReactNode;
  backPath: string;
  /** The brain reloads: the spinner shows, the edits stay. */
  reloading: boolean;
}

/** The entity and its hand corrections. Keyed by the entity's id, so its edits start afresh with each entity. */
function EntityEditor({ entity, routeId: id, relationships, editing, setEditing, backButton, backPath, reloading }: EditorProps) {
  const navigate = useNavigate();
  const bump = useBrainVersionStore((s) => s.bump);
  const isCompany = entity.kind === "company";
  const [busy, setBusy] = useState(false);
  const [typedName, setTypedName] = useState(entity.name);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [selectedFacts, setSelectedFacts] = useState<ReadonlySet<string>>(new Set());
  const [selectedAliases, setSelectedAliases] = useState<ReadonlySet<string>>(new Set());
  const [splitName, setSplitName] = useState("");

  const emptySelections = () => {
    setSelectedFacts(new Set());
    setSelectedAliases(new Set());
    setSplitName("");
    setConfirmingDelete(false);
  };

  if (reloading) return <Loading />;

  const noun = isCompany ? "company" : "person";
  const selectionCount = selectedFacts.size + selectedAliases.size;

  const run = async (failureTitle: string, action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      toast.error(failureTitle, failureMessage(error, String(error)));
    } finally {
      setBusy(false);
    }
  };
  const afterChange = () => {
    emptySelections();
    bump();
  };

  const rename = () => {
    const name = typedName.trim();
    if (name === "" || name === entity.name) return;
    void run("Couldn't rename", async () => {
      await updateEntity(entity.id, { name });
      toast.success("Renamed");
      afterChange();
    });
  };
  const removeAlias = (alias: string) =>
    void run("Couldn't remove alias", async () => {
      for (const memberId of entity.memberIds) await updateEntity(memberId, { removeAliases: [alias] });
      afterChange();
    });
  const dropFact = (factId: string) =>
    void run("Couldn't remove fact", async () => {
      await removeFact(factId);
      afterChange();
    });
  const remove = () =>
    void run("Couldn't delete", async () => {
      const left = [...entity.memberIds];
      try {
        while (left.length > 0) {
          await deleteEntity(left[0]!);
          left.shift();
        }
      } catch (error) {
        // What was deleted stays deleted: show what is left, so a retry deletes only that.
        if (left.length < entity.memberIds.length) {
          if (!left.includes(id)) navigate(entityPath(left[0]!), { replace: true });
          bump();
        }
        throw error;
      }
      toast.success("Deleted", `Removed ${entity.name} from your brain.`);
      bump();
      navigate(backPath);
    });
  const split = () => {
    const name = splitName.trim();
    if (name === "") {
      toast.error("Name the split-out person first");
      return;
    }
    // Only what is selected on this entity, never a leftover of another.
    const moveFactIds = entity.facts.filter((f) => selectedFacts.has(f.id)).map((f) => f.id);
    const moveAliases = entity.aliases.filter((a) => selectedAliases.has(a));
    void run("Couldn't split", async () => {
      const newId = await splitEntity(entity.id, name, { moveFactIds, moveAliases });
      toast.success("Split out", `Moved the selected info into "${name}".`);
      afterChange();
      navigate(entityPath(String(newId)));
    });
  };
  const onEnter = (action: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      action();
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6" data-testid="entity-page" data-editing={editing}>
      <div className="flex items-center justify-between">
        {backButton}
        {editing ? (
          <Button
            size="sm"
            variant="outline"
            disabled={busy}
            onClick={() => {
              setEditing(false);
              emptySelections();
            }}
          >
            <Check aria-hidden /> Done
          </Button>
        ) : (
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              setTypedName(entity.name);
              setEditing(true);
            }}
          >
            <Pencil aria-hidden /> Edit
          </Button>
        )}
      </div>

      <div className="flex items-center gap-4">
        <EntityAvatar name={entity.name} kind={entity.kind} large />
        {editing ? (
          <div className="flex flex-1 items-center gap-2">
            <Input aria-label="Name" value={typedName} onChange={(e) => setTypedName(e.target.value)} onKeyDown={onEnter(rename)} />
            <Button disabled={busy || typedName.trim() === ""} onClick={rename}>
              Save
            </Button>
          </div>
        ) : (
          <div className="flex items-center gap-2">
            <h1 className="text-2xl font-semibold">{entity.name}</h1>
            <Badge variant="outline">{capitalised(entity.kind)}</Badge>
          </div>
        )}
      </div>

      {entity.aliases.length > 0 &&
        (editing ? (
          <div className="flex flex-wrap gap-1.5" data-testid="alias-chips">
            {entity.aliases.map((alias) => (
              <span
                key={alias}
                className={cn("flex items-center rounded-full border border-border text-xs", selectedAliases.has(alias) && "border-primary bg-primary/15")}
              >
                <button
                  type="button"
                  title="Select for split"
                  aria-pressed={selectedAliases.has(alias)}
                  className="py-1 pl-2.5 pr-1"
                  onClick={() => setSelectedAliases((s) => toggled(s, alias))}
                >
                  {alias}
                </button>
                <button
                  type="button"
                  title="Remove alias"
                  aria-label={`Remove alias ${alias}`}
                  disabled={busy}
                  className="rounded-full p-1 text-muted-foreground hover:text-foreground disabled:opacity-50"
                  onClick={() => removeAlias(alias)}
                >
                  <X className="size-3" aria-hidden />
                </button>
              </span>
            ))}
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">also known as {entity.aliases.join(", ")}</p>
        ))}

      <p className="text-sm text-muted-foreground" data-testid="entity-counts">
        {counted(entity.sources.length, "meeting")} · {counted(entity.facts.length, "fact")}
      </p>

      {editing && (
        <div className="flex flex-wrap items-center gap-3 rounded-lg border border-border bg-pendro-surface px-4 py-3 text-sm" data-testid="edit-bar">
          <div className="flex min-w-0 flex-1 items-center gap-2">
            {selectionCount > 0 ? (
              <>
                <span className="shrink-0">{selectionCount} selected — split into:</span>
                <Input
                  className="h-8"
                  placeholder="New person's name"
                  value={splitName}
                  onChange={(e) => setSplitName(e.target.value)}
                  onKeyDown={onEnter(split)}
                />
                <Button size="sm" disabled={busy || splitName.trim() === ""} onClick={split}>
                  <Scissors aria-hidden /> Split out
                </Button>
              </>
            ) : (
              <span className="text-muted-foreground">Tap an alias or fact to select it, then split the wrong ones into a separate person.</span>
            )}
          </div>
          {confirmingDelete ? (
            <div className="flex items-center gap-2">
              <span>Delete this {entity.kind}?</span>
              <Button size="sm" variant="ghost" disabled={busy} onClick={() => setConfirmingDelete(false)}>
                Cancel
              </Button>
              <Button size="sm" variant="destructive" disabled={busy} onClick={remove}>
                {busy ? <Loader2 className="animate-spin" aria-hidden /> : <Trash2 aria-hidden />} Confirm
              </Button>
            </div>
          ) : (
            <Button size="sm" variant="ghost" disabled={busy} onClick={() => setConfirmingDelete(true)}>
              <Trash2 aria-hidden /> Delete entity
            </Button>
          )}
        </div>
      )}

      <Section
        icon={<Sparkles className="size-4" aria-hidden />}
        title="What Pendro knows"
        description={`Facts extracted across this ${noun}'s meetings, each with a confidence score. ${editing ? "Tap a fact to select; the × removes it." : "AI-managed."}`}
      >
        {entity.facts.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            Nothing extracted yet. As {entity.name} comes up in more meetings, facts will land here automatically.
          </p>
        ) : (
          <ul className="flex flex-col gap-1.5">
            {entity.facts.map((fact) => {
              const selected = selectedFacts.has(fact.id);
              return (
                <li key={fact.id} className="flex items-center gap-3 text-sm" data-testid="entity-fact">
                  {editing ? (
                    <button
                      type="button"
                      title="Select for split"
                      aria-pressed={selected}
                      className={cn("size-3.5 shrink-0 rounded-full border border-muted-foreground", selected && "border-primary bg-primary")}
                      onClick={() => setSelectedFacts((s) => toggled(s, fact.id))}
                    />
                  ) : (
                    <span className="size-1.5 shrink-0 rounded-full bg-muted-foreground" aria-hidden />
                  )}
                  <span className="min-w-0 flex-1">{fact.claim}</span>
                  <Confidence value={fact.confidence} />
                  {editing && (
                    <button
                      type="button"
                      title="Remove fact"
                      aria-label={`Remove fact ${fact.claim}`}
                      disabled={busy}
                      className="rounded p-0.5 text-muted-foreground hover:text-foreground disabled:opacity-50"
                      onClick={() => dropFact(fact.id)}
                    >
                      <X className="size-3.5" aria-hidden />
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </Section>

      <Section icon={<Mic className="size-4" aria-hidden />} title="From these meetings" description={`Every recorded meeting Pendro heard ${entity.name} in.`}>
        {entity.sources.length === 0 ? (
          <p className="text-sm text-muted-foreground">Origin not recorded yet — populates next time its meetings are processed.</p>
        ) : (
          <ul className="flex flex-col">
            {entity.sources.map((source) => (
              <li key={source.meetingId}>
                <button
                  type="button"
                  data-testid="entity-source"
                  className="flex w-full items-center justify-between gap-3 rounded-md px-2 py-1.5 text-left text-sm hover:bg-secondary"
                  onClick={() => navigate(meetingPath(source.meetingId))}
                >
                  <span className="truncate">{source.title}</span>
                  {source.whenMs > 0 && <span className="shrink-0 text-xs text-muted-foreground">{sourceDate(source.whenMs)}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </Section>

      {relationships.length > 0 && (
        <Section icon={<Network className="size-4" aria-hidden />} title="Relationships">
          <ul className="flex flex-col gap-1">
            {relationships.map((r, i) => (
              <RelationshipLine key={i} relationship={r} testId="entity-relationship" />
            ))}
          </ul>
        </Section>
      )}
    </div>
  );
}

function Section({ icon, title, description, children }: { icon: ReactNode; title: string; description?: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          {icon} {title}
        </CardTitle>
        {description && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent>{children}</CardContent>
    </Card>
  );
}
